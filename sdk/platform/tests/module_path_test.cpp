/*
 * Checks that ModuleFileOf maps an address to the resolved path of the program or library holding
 * it, or to nothing, and that FolderOf keeps everything up to the last slash.
 */
#include "platform/module_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

extern "C" const char* ProcessTestModuleFile();

namespace vell {
namespace platform {
namespace {

std::string Resolved(const char* path) {
  char* resolved = realpath(path, nullptr);
  std::string result = resolved ? resolved : "";
  free(resolved);
  return result;
}

// Exists only for its address, which lies in the test program itself.
void FunctionInTheProgram() {}

TEST(ModulePathTest, FindsTheProgramAlsoAfterLeavingItsFolder) {
  const std::string expected = Resolved("/proc/self/exe");
  ASSERT_FALSE(expected.empty());
  // From here a relative start path would no longer resolve, so the answer must not depend on the
  // current folder. The expected path is taken beforehand through /proc, which works from
  // anywhere.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(ModuleFileOf(reinterpret_cast<const void*>(&FunctionInTheProgram)), expected);
}

TEST(ModulePathTest, FindsTheSharedLibraryThatHoldsTheAddress) {
  EXPECT_EQ(ProcessTestModuleFile(), Resolved(VELL_PROCESS_TEST_MODULE));
  EXPECT_EQ(FolderOf(ProcessTestModuleFile()), FolderOf(Resolved(VELL_PROCESS_TEST_MODULE)));
}

TEST(ModulePathTest, AnAddressOutsideEveryModuleGivesNothing) {
  int on_the_stack = 0;
  EXPECT_EQ(ModuleFileOf(&on_the_stack), "");
  EXPECT_EQ(ModuleFileOf(nullptr), "");
}

TEST(ModulePathTest, FolderKeepsItsTrailingSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/app/libvell.so", "/opt/app/"},
      {"/libvell.so", "/"},
      {"/opt/app/", "/opt/app/"},
      {"libvell.so", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FolderOf(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace platform
}  // namespace vell

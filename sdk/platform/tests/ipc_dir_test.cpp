/*
 * Runs PrepareIpcDirectory on real folders under the isolation root and checks the path it picks,
 * the mode it leaves and the error when it refuses one, then checks how pipe names become socket
 * paths. The environment steers the choice: kIpcDirEnvironmentVariable names the folder itself,
 * and without it the folder lies below XDG_RUNTIME_DIR. These variables belong to the whole
 * process and are not restored, so the tests that prepare a folder set or clear theirs first.
 */
#include "platform/ipc_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_isolation.h"

namespace vell {
namespace platform {
namespace {

// Uses lstat so that a link would show its own mode, not its target's. The mask drops the file
// type, so 040700 gives "700".
std::string ModeOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return "missing";
  char text[8];
  std::snprintf(text, sizeof(text), "%o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

TEST(IpcDirTest, CreatesTheMissingFolderPrivate) {
  const std::string dir = vell_test::IsolationRoot() + "/fresh";
  setenv(kIpcDirEnvironmentVariable, dir.c_str(), 1);
  // This umask turns a requested 0777 into 755, so the 700 below cannot be its doing.
  umask(022);
  std::string got, error;
  ASSERT_TRUE(PrepareIpcDirectory(&got, &error)) << error;
  EXPECT_EQ(dir, got);
  EXPECT_EQ("700", ModeOf(dir));
  // A second call accepts the folder it made.
  ASSERT_TRUE(PrepareIpcDirectory(&got, &error)) << error;
}

TEST(IpcDirTest, FallsBackToTheRuntimeFolder) {
  unsetenv(kIpcDirEnvironmentVariable);
  const std::string runtime = vell_test::IsolationRoot() + "/run";
  // The slash at the end must not be doubled in the result, which is compared as exact text.
  setenv("XDG_RUNTIME_DIR", (runtime + "/").c_str(), 1);
  std::string got, error;
  ASSERT_TRUE(PrepareIpcDirectory(&got, &error)) << error;
  EXPECT_EQ(runtime + "/vell", got);
  EXPECT_EQ("700", ModeOf(got));
}

// Each case prepares an unsafe folder at `path` and says what the error must name.
struct UnsafeFolderCase {
  const char* name;
  bool needs_root;
  void (*make)(const std::string& path);
  const char* reason;
};

const UnsafeFolderCase kUnsafeFolders[] = {
    {"group_bits", false, [](const std::string& p) { mkdir(p.c_str(), 0750); },
     "open to group or others"},
    {"other_bits", false,
     [](const std::string& p) {
       mkdir(p.c_str(), 0700);
       // The umask can strip bits from the mode given to mkdir but not from chmod, so this makes
       // 0701 certain.
       chmod(p.c_str(), 0701);
     },
     "open to group or others"},
    {"symlink", false,
     [](const std::string& p) {
       const std::string target = p + "-target";
       // The target is private itself, leaving the link as the only ground for refusal.
       mkdir(target.c_str(), 0700);
       if (symlink(target.c_str(), p.c_str()) != 0)
         std::abort();
     },
     "symbolic link"},
    {"regular_file", false,
     [](const std::string& p) {
       FILE* f = std::fopen(p.c_str(), "w");
       std::fclose(f);
     },
     "not a directory"},
    {"other_owner", true,
     [](const std::string& p) {
       mkdir(p.c_str(), 0700);
       if (chown(p.c_str(), 65534, 65534) != 0)
         std::abort();
     },
     "owned by uid 65534"},
};

TEST(IpcDirTest, RefusesUnsafeFolders) {
  for (const UnsafeFolderCase& c : kUnsafeFolders) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0)
      continue;
    const std::string path = vell_test::IsolationRoot() + "/" + c.name;
    c.make(path);
    setenv(kIpcDirEnvironmentVariable, path.c_str(), 1);
    // The preset value shows that a refusal leaves the output string untouched.
    std::string got = "unchanged", error;
    EXPECT_FALSE(PrepareIpcDirectory(&got, &error));
    EXPECT_EQ("unchanged", got);
    EXPECT_NE(std::string::npos, error.find(path)) << error;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    EXPECT_EQ("", IpcSocketPathForPipe("\\\\.\\pipe\\vell.notify"));
  }
}

TEST(IpcDirTest, MapsPipeNamesOntoSocketPaths) {
  const std::string dir = vell_test::IpcDir();
  // A Linux socket address holds 108 bytes with the ending null. For a 20-byte folder, room is 86
  // bytes: 20 + 1 + 86 = 107. The folder must stay below 107 bytes, or the unsigned subtraction
  // wraps.
  const std::string room(107 - dir.size() - 1, 'x');  // "<dir>/" + room is exactly 107 bytes
  const struct {
    std::string pipe;
    std::string path;
  } cases[] = {
      {"\\\\.\\pipe\\vell.notify", dir + "/vell.notify"},
      {"\\\\.\\pipe\\vell.pilot", dir + "/vell.pilot"},
      {"\\\\.\\pipe\\" + room, dir + "/" + room},
      {"\\\\.\\pipe\\" + room + "y", ""},
      {"vell.notify", ""},
      {"\\\\.\\pipe\\", ""},
      {"\\\\.\\pipe\\..", ""},
      {"\\\\.\\pipe\\.", ""},
      {"\\\\.\\pipe\\a/b", ""},
      {"\\\\.\\pipe\\../x", ""},
      {"//./pipe/vell.notify", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe);
    EXPECT_EQ(c.path, IpcSocketPathForPipe(c.pipe));
  }
}

}  // namespace
}  // namespace platform
}  // namespace vell

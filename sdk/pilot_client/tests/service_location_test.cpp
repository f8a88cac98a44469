/*
 * Checks by tables of literal inputs and results how the service's program path and path folder
 * are derived, and how a folder is appended to the PATH entry of an environment list.
 */
#include "util/service_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pilot {
namespace {

TEST(ServiceLocationTest, ProgramAndPathFolderFollowTheGivenOrLibraryFolder) {
  struct Case {
    std::string service_dir;
    std::string library_file;
    std::string executable;
    std::string path_folder;
  };
  // With an empty service_dir the library's folder is used and the program sits in its pilot/
  // subfolder; path_folder keeps a trailing slash, yet "/srv/svc/" gives "/srv/svc/pilot.exe"
  // without a doubled one.
  const Case cases[] = {
      {"/srv/svc", "/opt/app/libvell.so", "/srv/svc/pilot.exe", "/srv/svc"},
      {"/srv/svc/", "/opt/app/libvell.so", "/srv/svc/pilot.exe", "/srv/svc/"},
      {"", "/opt/app/libvell.so", "/opt/app/pilot/pilot.exe", "/opt/app/"},
      {"", "libvell.so", "pilot/pilot.exe", ""},
      {"/", "/opt/app/libvell.so", "/pilot.exe", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service_dir + " | " + c.library_file);
    const ServiceLocation location = LocateService(c.service_dir, c.library_file);
    EXPECT_EQ(location.executable, c.executable);
    EXPECT_EQ(location.path_folder, c.path_folder);
  }
}

TEST(ServiceLocationTest, OnlyAnExactPathEntryIsExtended) {
  using Entries = std::vector<std::string>;
  // Input first, expected result second, order kept: "PATH=" still gains the colon, and a list
  // without PATH gets none added.
  const std::pair<Entries, Entries> cases[] = {
      {{"HOME=/h", "PATH=/usr/bin", "X=1"}, {"HOME=/h", "PATH=/usr/bin:/svc", "X=1"}},
      {{"PATH="}, {"PATH=:/svc"}},
      {{"Path=/usr/bin", "MYPATH=/x", "PATHS=/y"}, {"Path=/usr/bin", "MYPATH=/x", "PATHS=/y"}},
      {{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServiceEnvironment(c.first, "/svc"), c.second);
}

}  // namespace
}  // namespace pilot

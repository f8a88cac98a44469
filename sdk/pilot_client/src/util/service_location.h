// Where the device service program lives and the environment it starts with.
//
//   pilot::ServiceLocation where = pilot::LocateService(service_dir, library_file);
//   std::vector<std::string> environment =
//       pilot::ServiceEnvironment(vell::platform::CurrentEnvironment(), where.path_folder);
//
// A folder given by the caller holds the program itself; without one, the program is in the
// folder "pilot" beside the library. Pure functions; any thread may call.
#ifndef SDK_PILOT_CLIENT_SRC_UTIL_SERVICE_LOCATION_H_
#define SDK_PILOT_CLIENT_SRC_UTIL_SERVICE_LOCATION_H_

#include <string>
#include <vector>

namespace pilot {

// The name of the device service program.
extern const char kServiceImageName[];

struct ServiceLocation {
  std::string executable;   // the program file
  std::string path_folder;  // the folder appended to the service's PATH
};

// With a non-empty `service_dir`: that folder, a '/' unless it ends with one, and the program
// name; `path_folder` is `service_dir` as given. Otherwise the library's folder (everything of
// `library_file` up to and including its last '/') followed by "pilot/" and the program name;
// `path_folder` is the library's folder.
ServiceLocation LocateService(const std::string& service_dir, const std::string& library_file);

// `environment` in order, with ":" and `path_folder` appended to the entry that begins with
// exactly "PATH="; no entry is added when there is none.
std::vector<std::string> ServiceEnvironment(const std::vector<std::string>& environment,
                                            const std::string& path_folder);

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_UTIL_SERVICE_LOCATION_H_

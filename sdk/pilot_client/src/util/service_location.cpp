/*
 * Works out the service program's path and its PATH entry from text alone, without checking that
 * the folder or file exists.
 */
#include "util/service_location.h"

#include "platform/module_path.h"

namespace pilot {
namespace {

constexpr char kPathPrefix[] = "PATH=";

}  // namespace

const char kServiceImageName[] = "pilot.exe";

ServiceLocation LocateService(const std::string& service_dir, const std::string& library_file) {
  ServiceLocation location;
  if (!service_dir.empty()) {
    location.executable = service_dir;
    // back() needs the non-empty check above. Both "/opt/svc" and "/opt/svc/" give
    // "/opt/svc/pilot.exe".
    if (service_dir.back() != '/')
      location.executable += '/';
    location.executable += kServiceImageName;
    location.path_folder = service_dir;
    return location;
  }
  const std::string library_folder = vell::platform::FolderOf(library_file);
  location.executable = library_folder + "pilot/" + kServiceImageName;
  location.path_folder = library_folder;
  return location;
}

std::vector<std::string> ServiceEnvironment(const std::vector<std::string>& environment,
                                            const std::string& path_folder) {
  std::vector<std::string> result = environment;
  for (std::string& entry : result) {
    // The length leaves out the terminating zero, so only the prefix is compared. "PATH=/usr/bin"
    // with folder "/opt/app/" becomes "PATH=/usr/bin:/opt/app/"; later PATH entries stay
    // unchanged.
    if (entry.compare(0, sizeof(kPathPrefix) - 1, kPathPrefix) == 0) {
      entry += ":" + path_folder;
      break;
    }
  }
  return result;
}

}  // namespace pilot

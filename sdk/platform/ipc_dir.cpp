/*
 * Chooses the folder for the socket files, creates it if needed, checks who owns it and who may
 * enter it, and turns pipe names into paths inside it. Each mapping of a well-formed name runs the
 * folder check again, so a folder that was changed in the meantime is noticed. Nothing is cached
 * between calls.
 */
#include "platform/ipc_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vell {
namespace platform {
namespace {

constexpr char kPipePrefix[] = "\\\\.\\pipe\\";

// Trailing slashes must go: with one at the end, lstat in PrepareIpcDirectory would follow a
// symbolic link instead of reporting it. "/run/x//" becomes "/run/x", while "/" stays.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/')
    return std::string();
  std::string path(value);
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string IpcDirectoryPath() {
  std::string dir = AbsoluteEnv(kIpcDirEnvironmentVariable);
  if (!dir.empty())
    return dir;
  dir = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (!dir.empty())
    return dir == "/" ? "/vell" : dir + "/vell";
  return "/tmp/vell-" + std::to_string(geteuid());
}

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "0%o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool PrepareIpcDirectory(std::string* dir, std::string* error) {
  const std::string path = IpcDirectoryPath();
  // An existing entry is no error here, because the checks below judge it like a new one. Missing
  // parent folders are not created, so mkdir then fails.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error)
      *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (error)
      *error = "cannot inspect " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string reason;
  if (S_ISLNK(info.st_mode))
    reason = "is a symbolic link";
  else if (!S_ISDIR(info.st_mode))
    reason = "is not a directory";
  else if (info.st_uid != geteuid())
    reason = "is owned by uid " + std::to_string(info.st_uid);
  else if ((info.st_mode & 077) != 0)
    reason = "has mode " + OctalMode(info.st_mode) + ", open to group or others";
  if (!reason.empty()) {
    if (error)
      *error = path + " " + reason;
    return false;
  }
  if (dir)
    *dir = path;
  return true;
}

std::string IpcSocketPathForPipe(const std::string& pipe_name) {
  const size_t prefix_length = sizeof(kPipePrefix) - 1;
  if (pipe_name.compare(0, prefix_length, kPipePrefix) != 0)
    return std::string();
  const std::string name = pipe_name.substr(prefix_length);
  // A slash or a dot name would lead out of the folder, and an embedded null would cut the path
  // short in system calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::string();
  }
  std::string dir;
  if (!PrepareIpcDirectory(&dir, nullptr))
    return std::string();
  std::string path = dir + "/" + name;
  // An equal length is refused too, because the terminator needs the last byte of sun_path.
  if (path.size() >= sizeof(sockaddr_un::sun_path))
    return std::string();
  return path;
}

}  // namespace platform
}  // namespace vell

// The private folder that holds the local channels' socket files, and the mapping of the
// pipe names the device service client uses onto socket paths in it.
//
//   std::string dir, error;
//   if (!vell::platform::PrepareIpcDirectory(&dir, &error)) ...;
//   std::string path = vell::platform::IpcSocketPathForPipe("\\\\.\\pipe\\vell.notify");
//
// The folder is $PENDRAKEL_VELL_IPC_DIR, else $XDG_RUNTIME_DIR/vell, else /tmp/vell-<uid>
// (values that are not absolute paths count as unset). It is created with mode 0700 when
// missing and refused unless it is a directory, not a symbolic link, owned by the effective
// user and without group or other permission bits, so no other user can plant or reach our
// sockets. Stateless; any thread may call.
#ifndef SDK_PLATFORM_IPC_DIR_H_
#define SDK_PLATFORM_IPC_DIR_H_

#include <string>

namespace vell {
namespace platform {

// The environment variable that overrides the folder (tests and the simulator use it).
constexpr char kIpcDirEnvironmentVariable[] = "PENDRAKEL_VELL_IPC_DIR";

// The IPC folder, created when missing. Returns false, with a reason in `error`, when the
// folder cannot be created or is unsafe; `dir` is then left unchanged.
bool PrepareIpcDirectory(std::string* dir, std::string* error);

// "\\.\pipe\vell.notify" -> "<dir>/vell.notify". Empty when the name has not that prefix
// form (a non-empty name without '/' after "\\.\pipe\", not "." or ".."), when the folder
// is unsafe, or when the path would not fit a socket address (107 bytes).
std::string IpcSocketPathForPipe(const std::string& pipe_name);

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_IPC_DIR_H_

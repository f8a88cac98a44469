// Starts programs for the library: fork and exec with an argument list and an environment, never
// through a shell.
//
//   vell::platform::LaunchResult started =
//       vell::platform::LaunchProcess({"/opt/app/pilot/pilot.exe", "7749"}, CurrentEnvironment());
//   if (started.pid < 0) ... started.error is the errno of the failed fork or exec ...
//
// Every fork runs on one launcher thread that lives until the process ends, because the child's
// parent-death signal fires when the thread that forked it ends, not the process. The child runs
// in a session and process group of its own (its group id is its pid), is killed (SIGKILL) when
// this process ends, reads stdin from /dev/null, shares stdout and stderr, and inherits no other
// descriptor. The caller owns the child: it must reap it (see ProcessJob). Any thread may call;
// calls are served one after another.
#ifndef SDK_PLATFORM_PROCESS_LAUNCHER_H_
#define SDK_PLATFORM_PROCESS_LAUNCHER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace vell {
namespace platform {

struct LaunchResult {
  // The child's pid, or -1 when it could not be started (the failed child is already reaped).
  pid_t pid = -1;
  // errno of the failed fork, exec or stdin set-up; 0 when the program runs.
  int error = 0;
  // errno of a failed setsid or parent-death set-up in a child that runs anyway untied; 0 when
  // the child is tied to this process.
  int tie_error = 0;
};

// Runs `argv[0]` (a path; the environment's PATH is not searched) with `argv` and `environment`
// ("NAME=value" entries). Blocks until the child has called exec or failed.
LaunchResult LaunchProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment);

// This process's environment, in order.
std::vector<std::string> CurrentEnvironment();

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_PROCESS_LAUNCHER_H_

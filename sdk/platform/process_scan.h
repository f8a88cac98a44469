// Finds and ends the running copies of one program file: processes of our own user whose
// executable is the very file given, never processes that merely share its name.
//
//   vell::platform::EndCopiesOfExecutable("/opt/app/pilot/pilot.exe", /*force=*/true);
//
// Ending signals each copy (SIGKILL when forced, else SIGTERM), and its process group when it
// leads one, then waits, bounded, until every copy is gone or a zombie. Zombies that are our own
// children are reaped here, except those an open ProcessJob reaps itself. This process is never
// a candidate. Any thread may call.
#ifndef SDK_PLATFORM_PROCESS_SCAN_H_
#define SDK_PLATFORM_PROCESS_SCAN_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vell {
namespace platform {

constexpr std::chrono::milliseconds kEndCopiesBound{3000};
constexpr std::chrono::milliseconds kEndCopiesPoll{10};

// Live processes (not zombies) of our real uid, other than this one, running `executable`: the
// same file (device and inode), or a since-deleted file that had its resolved path.
std::vector<pid_t> FindCopiesOfExecutable(const std::string& executable);

// Ends the copies found by FindCopiesOfExecutable. True when all were gone within `bound`.
bool EndCopiesOfExecutable(const std::string& executable,
                           bool force,
                           std::chrono::milliseconds bound = kEndCopiesBound);

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_PROCESS_SCAN_H_

// Names threads for debuggers, profilers and our own diagnostics.
//
//   std::thread worker(&Loop);
//   vell::platform::SetThreadName(worker, "document io thread 1");
//   vell::platform::SetCurrentThreadName("vell_ui_thread");
//
// The system keeps at most 15 bytes of a name: a longer one is given to it as its first 7
// bytes, "~" and its last 7 bytes ("documen~hread 1"), so the distinguishing tail survives.
// The full name is kept in a process-wide table by thread id, which ThreadNameByHandle and
// CurrentThreadName read. Naming never reports failure: a thread that has already ended
// simply keeps no name. Any thread may call; the table lives until the process ends.
#ifndef SDK_PLATFORM_THREAD_NAME_H_
#define SDK_PLATFORM_THREAD_NAME_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <thread>

namespace vell {
namespace platform {

constexpr size_t kMaxSystemThreadNameBytes = 15;

// The form of `name` that the system is given.
std::string SystemThreadName(const std::string& name);

// Names the running thread behind `handle` (std::thread::native_handle()).
void SetThreadNameByHandle(std::thread::native_handle_type handle, const std::string& name);

// Names the thread behind `thread`; does nothing when it is not joinable.
void SetThreadName(std::thread& thread, const std::string& name);

void SetCurrentThreadName(const std::string& name);

// The full name last given to that thread. When the system's name of the thread no longer
// matches it (renamed elsewhere, or the id now belongs to a newer thread), the system's
// name; empty when neither is known. `handle` must belong to a thread not yet joined.
std::string ThreadNameByHandle(std::thread::native_handle_type handle);

std::string CurrentThreadName();

// The kernel's id of the calling thread (what /proc/self/task lists).
pid_t CurrentThreadId();

// Names the thread of this process with kernel id `thread_id`; does nothing when this process
// has no such thread (it has ended, or the id is another process's).
void SetThreadNameById(pid_t thread_id, const std::string& name);

// The full name last given to that thread by SetThreadNameById, or the system's name when that
// no longer matches; empty when this process has no such thread.
std::string ThreadNameById(pid_t thread_id);

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_THREAD_NAME_H_

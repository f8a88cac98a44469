#include "platform/process_job.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/process_launcher.h"

namespace vell {
namespace platform {
namespace {

// Pids of the children of open jobs. Never freed: a job may be closed during process exit.
struct HeldChildren {
  std::mutex mutex;
  std::set<pid_t> pids;
};

HeldChildren& Held() {
  static HeldChildren* const held = new HeldChildren();
  return *held;
}

}  // namespace

std::unique_ptr<ProcessJob> ProcessJob::Start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& environment,
                                              int* error) {
  const LaunchResult started = LaunchProcess(argv, environment);
  if (error)
    *error = started.error;
  if (started.pid < 0)
    return nullptr;
  return std::unique_ptr<ProcessJob>(new ProcessJob(started.pid, started.tie_error));
}

bool ProcessJob::IsHeld(pid_t pid) {
  HeldChildren& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  return held.pids.count(pid) != 0;
}

ProcessJob::ProcessJob(pid_t pid, int tie_error) : pid_(pid), tie_error_(tie_error) {
  HeldChildren& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.pids.insert(pid_);
}

ProcessJob::~ProcessJob() {
  Close();
}

bool ProcessJob::HasExited() const {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      return info.si_pid == pid_;
    if (errno != EINTR)
      return true;  // ECHILD: already reaped, so certainly gone
  }
}

void ProcessJob::Close() {
  if (closed_)
    return;
  closed_ = true;
  // The unreaped child keeps its pid, and so its group id, from being reused until waitpid.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  HeldChildren& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.pids.erase(pid_);
}

}  // namespace platform
}  // namespace vell

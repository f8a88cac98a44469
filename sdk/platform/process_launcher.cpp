/*
 * Passes each launch request from its calling thread to a single long-lived thread, which forks,
 * and waits there for the outcome. Requests are queued as pointers under one mutex, and callers
 * sleep on the same condition variable as the launcher thread. The child prepares its session,
 * death signal, stdin and descriptors in that order and then calls exec. A pipe tells the parent
 * how this went: failures arrive as small records, and end of file without an exec record means
 * that the program runs.
 */
#include "platform/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

extern char** environ;

namespace vell {
namespace platform {
namespace {

// What the child reports through its close-on-exec pipe; end of file means exec succeeded.
enum ReportStage : int32_t { kStageTie = 1, kStageExec = 2 };

struct Report {
  int32_t stage;
  int32_t error;
};

constexpr int kChildFailureExit = 127;

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls.
struct ChildPlan {
  // These pointers lead into the caller's strings, which must stay unchanged until the fork is
  // done. Both lists end with a null entry, as execve demands.
  std::vector<char*> argv;
  std::vector<char*> envp;
  pid_t parent = 0;
  int report_fd = -1;
  int max_fd = 0;
};

// A record of 8 bytes is far below the size up to which pipe writes are atomic, so it is written
// whole or not at all.
void WriteReport(int fd, int32_t stage, int32_t error) {
  const Report report{stage, error};
  while (write(fd, &report, sizeof(report)) < 0 && errno == EINTR) {
  }
}

void CloseDescriptorsFrom3(const ChildPlan& plan) {
  // Marking them close-on-exec keeps the report pipe usable until exec succeeds.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
    return;
  // Fallback for when close_range fails. The report pipe is spared because a failed exec must
  // still be reported; it is close-on-exec by itself.
  for (int fd = 3; fd < plan.max_fd; ++fd) {
    if (fd != plan.report_fd)
      close(fd);
  }
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  // The signal mask survives exec, so signals blocked in the launcher thread would otherwise stay
  // blocked in the new program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int tie_error = 0;
  if (setsid() < 0)
    tie_error = errno;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    if (tie_error == 0)
      tie_error = errno;
  } else if (getppid() != plan.parent) {
    // The parent ended before the death signal was armed: nobody would ever end us.
    _exit(kChildFailureExit);
  }
  // A failed tie does not stop the launch. Only the first error is kept, and the child goes on to
  // exec.
  if (tie_error != 0)
    WriteReport(plan.report_fd, kStageTie, tie_error);

  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0) {
    WriteReport(plan.report_fd, kStageExec, errno);
    _exit(kChildFailureExit);
  }
  // If stdin was closed in the parent, open may return 0 itself, and closing it would undo the
  // set-up. Otherwise dup2 makes a copy that stays open across exec.
  if (null_fd != STDIN_FILENO) {
    if (dup2(null_fd, STDIN_FILENO) < 0) {
      WriteReport(plan.report_fd, kStageExec, errno);
      _exit(kChildFailureExit);
    }
    close(null_fd);
  }

  CloseDescriptorsFrom3(plan);
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  // Reached only when execve failed, since success never returns.
  WriteReport(plan.report_fd, kStageExec, errno);
  _exit(kChildFailureExit);
}

// A pipe whose ends are both close-on-exec and above the standard descriptors, so the child's
// stdin set-up cannot land on it.
bool MakeReportPipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] > STDERR_FILENO)
      continue;
    // Picks the lowest free number from 3 upwards. With stdin closed the pipe may get 0 and 3, and
    // then 0 moves to 4. A failed move leaves -1, which the test after the loop catches.
    const int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fds[i]);
    fds[i] = moved;
  }
  if (fds[0] < 0 || fds[1] < 0) {
    if (fds[0] >= 0)
      close(fds[0]);
    if (fds[1] >= 0)
      close(fds[1]);
    return false;
  }
  return true;
}

// Upper bound for the fallback loop in CloseDescriptorsFrom3, read before the fork. An unlimited
// or unreadable limit counts as 1024.
int MaxDescriptor() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return static_cast<int>(limit.rlim_cur);
  return 1024;
}

LaunchResult ForkAndExec(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
  LaunchResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = ENOENT;
    return result;
  }

  ChildPlan plan;
  for (const std::string& arg : argv)
    plan.argv.push_back(const_cast<char*>(arg.c_str()));
  plan.argv.push_back(nullptr);
  for (const std::string& entry : environment)
    plan.envp.push_back(const_cast<char*>(entry.c_str()));
  plan.envp.push_back(nullptr);
  // Taken before the fork so that the child can compare it with getppid and notice that its parent
  // has already gone.
  plan.parent = getpid();
  plan.max_fd = MaxDescriptor();

  int fds[2];
  if (!MakeReportPipe(fds)) {
    result.error = errno;
    return result;
  }
  plan.report_fd = fds[1];

  const pid_t pid = fork();
  if (pid == 0)
    RunChild(plan);
  // Saved at once, because the close below may change errno.
  const int fork_error = errno;
  // The parent must drop its own write end, or the read loop would never see end of file.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    result.error = fork_error;
    return result;
  }

  Report report{};
  size_t filled = 0;
  // Collects records until the write end closes, through exec or through the child's exit. A read
  // may bring part of a record, so `filled` counts up to 8 and then restarts. If setsid fails with
  // EPERM and exec with ENOENT, two records arrive and set tie_error and error in turn.
  for (;;) {
    const ssize_t got =
        read(fds[0], reinterpret_cast<char*>(&report) + filled, sizeof(report) - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    filled += static_cast<size_t>(got);
    if (filled < sizeof(report))
      continue;
    filled = 0;
    if (report.stage == kStageTie)
      result.tie_error = report.error;
    else
      result.error = report.error;
  }
  close(fds[0]);

  // The program never started, so the child is reaped here and the pid stays -1.
  if (result.error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  result.pid = pid;
  return result;
}

// The one thread that forks. It is never joined and its object never freed: it must outlive
// every child, which only the end of the process guarantees.
class ProcessLauncher {
 public:
  // If the thread cannot be created, the constructor throws and the static stays unset, so the
  // next call tries again.
  static ProcessLauncher& Instance() {
    static ProcessLauncher* const launcher = new ProcessLauncher();
    return *launcher;
  }

  LaunchResult Launch(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
    // The request lives on this stack and points at the caller's arguments. That holds because
    // Launch does not return before `done` is set.
    Request request{&argv, &environment, {}, false};
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&request);
    // Waiting callers share this condition variable with the launcher thread, so waking just one
    // could reach the wrong sleeper.
    wake_.notify_all();
    wake_.wait(lock, [&request] { return request.done; });
    return request.result;
  }

 private:
  struct Request {
    const std::vector<std::string>* argv;
    const std::vector<std::string>* environment;
    LaunchResult result;
    bool done;
  };

  ProcessLauncher() { std::thread(&ProcessLauncher::Loop, this).detach(); }

  void Loop() {
    SetCurrentThreadName("proc launcher");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      Request* request = queue_.front();
      queue_.pop_front();
      // Other callers can queue their requests while the fork and the wait for exec are running.
      lock.unlock();
      LaunchResult result = ForkAndExec(*request->argv, *request->environment);
      lock.lock();
      request->result = result;
      // Once the lock is released after this, the caller may return and its request disappears, so
      // it is not touched again.
      request->done = true;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request*> queue_;
};

}  // namespace

LaunchResult LaunchProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  try {
    return ProcessLauncher::Instance().Launch(argv, environment);
  } catch (const std::system_error& error) {
    // Covers a launcher thread that could not be created. The pid keeps its default of -1, so
    // callers see an ordinary failed start.
    LaunchResult result;
    result.error = error.code().value();
    return result;
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

}  // namespace platform
}  // namespace vell

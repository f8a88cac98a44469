// A started program tied to this process: the Linux form of a job that ends its processes when
// it is closed.
//
//   int error = 0;
//   std::unique_ptr<vell::platform::ProcessJob> job =
//       vell::platform::ProcessJob::Start({exe, "7749"}, environment, &error);
//   if (!job) ... error is the errno of the failed start ...
//   job->HasExited();  // without reaping
//   job.reset();       // kills its process group and reaps the child
//
// The child leads a process group of its own and gets SIGKILL when this process ends, also when
// it is killed (see LaunchProcess). Closing the job kills that group and reaps the child, so no
// zombie stays behind. The owner serialises Close and the destructor; HasExited may be called
// from any thread at any time.
#ifndef SDK_PLATFORM_PROCESS_JOB_H_
#define SDK_PLATFORM_PROCESS_JOB_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vell {
namespace platform {

class ProcessJob {
 public:
  // Starts `argv[0]` (see LaunchProcess). Null, with the errno in `error`, when it did not start.
  static std::unique_ptr<ProcessJob> Start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& environment,
                                           int* error);

  // Whether `pid` is the child of a job that is not closed yet: such a child is reaped by its
  // job alone, so its pid cannot be reused while the job may still signal its group.
  static bool IsHeld(pid_t pid);

  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  pid_t pid() const { return pid_; }
  // errno of the failed tie (session or parent-death signal); 0 when the child is tied.
  int tie_error() const { return tie_error_; }

  // True once the child has ended (a zombie counts as ended); leaves it for Close to reap.
  bool HasExited() const;

  // Kills the child's process group with SIGKILL and reaps the child. Later calls do nothing.
  void Close();

 private:
  ProcessJob(pid_t pid, int tie_error);

  const pid_t pid_;
  const int tie_error_;
  bool closed_ = false;
};

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_PROCESS_JOB_H_

/*
 * Runs copies of a probe program as real child processes and checks which of them a scan by
 * executable path finds and ends. Each test that starts a probe copies it into a folder of its own
 * under the isolation root, so a path picks out just that test's processes. A child counts as
 * started once its ready file appears, and only then does a test scan. The verdict comes from
 * ProcessState: '\0' once a process is gone and reaped, 'Z' while it has ended but still waits for
 * its parent.
 */
#include "platform/process_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process_job.h"
#include "platform/process_launcher.h"
#include "process_test_files.h"
#include "support/child_process_util.h"
#include "support/test_isolation.h"

namespace vell {
namespace platform {
namespace {

std::string MakeFolder(const std::string& name) {
  const std::string folder = vell_test::IsolationRoot() + "/" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::string CopyOfProbe(const std::string& folder_name) {
  const std::string program = MakeFolder(folder_name) + "/pilot.exe";
  EXPECT_TRUE(vell_test::CopyProgram(ProbeProgram(), program));
  return program;
}

// Starts `program` in the given mode as our own child (no job) and waits until it runs.
pid_t StartSleeper(const std::string& program, const std::string& mode = "sleep") {
  // Numbers the ready files, ready-1, ready-2 and so on: a shared name would let the file of an
  // earlier child satisfy the wait before the new one runs.
  static int count = 0;
  const std::string ready = vell_test::IsolationRoot() + "/ready-" + std::to_string(++count);
  const LaunchResult started = LaunchProcess({program, mode, ready}, CurrentEnvironment());
  std::string text;
  EXPECT_GT(started.pid, 0) << "error " << started.error;
  EXPECT_TRUE(vell_test::WaitForFile(ready, &text));
  return started.pid;
}

// Lets the comparison ignore the order in which the scan lists processes.
std::vector<pid_t> Sorted(std::vector<pid_t> pids) {
  std::sort(pids.begin(), pids.end());
  return pids;
}

TEST(ProcessScanTest, EndsOnlyProcessesOfTheSameFile) {
  const std::string program = CopyOfProbe("a");
  const std::string hard_link = MakeFolder("link") + "/pilot.exe";
  // The hard link is a second path to the same file, whereas the copy in "b" has the same name and
  // bytes but is a separate file.
  ASSERT_EQ(link(program.c_str(), hard_link.c_str()), 0);
  const std::string same_name = CopyOfProbe("b");

  const pid_t original = StartSleeper(program);
  const pid_t through_link = StartSleeper(hard_link);
  const pid_t other_file = StartSleeper(same_name);

  // Resolves to the file in "a" only because folder "b" exists by now; comparing path text would
  // miss both processes.
  const std::string roundabout = vell_test::IsolationRoot() + "/b/../a/pilot.exe";
  EXPECT_EQ(Sorted(FindCopiesOfExecutable(roundabout)), Sorted({original, through_link}));
  EXPECT_TRUE(FindCopiesOfExecutable(vell_test::IsolationRoot() + "/none/pilot.exe").empty());

  EXPECT_TRUE(EndCopiesOfExecutable(program, true));
  // Ended and reaped: our own children leave no zombie.
  EXPECT_EQ(vell_test::ProcessState(original), '\0');
  EXPECT_EQ(vell_test::ProcessState(through_link), '\0');
  EXPECT_TRUE(vell_test::IsRunning(other_file));
  EXPECT_TRUE(FindCopiesOfExecutable(program).empty());

  EXPECT_TRUE(EndCopiesOfExecutable(same_name, true));
  EXPECT_EQ(vell_test::ProcessState(other_file), '\0');
}

TEST(ProcessScanTest, NeverCountsThisProcess) {
  // This link leads to the test program itself, so the calling process would match if it were not
  // left out. Other processes running the same program may be listed, hence the count of one pid
  // instead of a check for an empty list.
  const std::string self = "/proc/self/exe";
  const std::vector<pid_t> copies = FindCopiesOfExecutable(self);
  EXPECT_EQ(std::count(copies.begin(), copies.end(), getpid()), 0);
}

TEST(ProcessScanTest, EndsACopyWhoseFileWasReplaced) {
  const std::string program = CopyOfProbe("replaced");
  const pid_t old_copy = StartSleeper(program);
  // Unlinking first makes the path name a new file while the running child keeps the old one, so
  // comparing file identity alone would not find it.
  ASSERT_EQ(unlink(program.c_str()), 0);
  ASSERT_TRUE(vell_test::CopyProgram(ProbeProgram(), program));

  EXPECT_EQ(FindCopiesOfExecutable(program), std::vector<pid_t>{old_copy});
  EXPECT_TRUE(EndCopiesOfExecutable(program, true));
  EXPECT_EQ(vell_test::ProcessState(old_copy), '\0');
}

TEST(ProcessScanTest, UnforcedEndingAsksAndWaitsOnlyWithinItsBound) {
  const std::string program = CopyOfProbe("term");
  const pid_t polite = StartSleeper(program);
  EXPECT_TRUE(EndCopiesOfExecutable(program, false));
  EXPECT_EQ(vell_test::ProcessState(polite), '\0');

  const pid_t stubborn = StartSleeper(program, "ignore-term");
  // The child ignores the request, so the call gives up after 300 ms and reports false with the
  // child still running.
  EXPECT_FALSE(EndCopiesOfExecutable(program, false, std::chrono::milliseconds(300)));
  EXPECT_TRUE(vell_test::IsRunning(stubborn));
  EXPECT_TRUE(EndCopiesOfExecutable(program, true));
  EXPECT_EQ(vell_test::ProcessState(stubborn), '\0');
}

// Reaping belongs to the job here: the scan may end the child but has to leave the zombie, which
// keeps the pid and exit status in place until Close.
TEST(ProcessScanTest, LeavesTheChildOfAnOpenJobForTheJobToReap) {
  const std::string program = CopyOfProbe("job");
  const std::string ready = vell_test::IsolationRoot() + "/job-ready";
  int error = 0;
  std::unique_ptr<ProcessJob> job =
      ProcessJob::Start({program, "sleep", ready}, CurrentEnvironment(), &error);
  ASSERT_TRUE(job) << "error " << error;
  std::string text;
  ASSERT_TRUE(vell_test::WaitForFile(ready, &text));

  EXPECT_TRUE(EndCopiesOfExecutable(program, true));
  EXPECT_EQ(vell_test::ProcessState(job->pid()), 'Z');
  EXPECT_TRUE(job->HasExited());
  const pid_t pid = job->pid();
  job->Close();
  EXPECT_EQ(vell_test::ProcessState(pid), '\0');
}

}  // namespace
}  // namespace platform
}  // namespace vell

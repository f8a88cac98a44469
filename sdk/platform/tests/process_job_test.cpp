/*
 * Starts the probe program through ProcessJob and reads process states to see what a job does to
 * its child and the child's group. An ended child stays a zombie until the job is closed, which
 * keeps its pid from being reused while the job is open. Closing, by Close or by destroying the
 * job, kills the group and reaps the child before it returns.
 */
#include "platform/process_job.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process_launcher.h"
#include "process_test_files.h"
#include "support/child_process_util.h"
#include "support/test_isolation.h"

namespace vell {
namespace platform {
namespace {

bool WaitUntilExited(const ProcessJob& job) {
  const auto deadline = std::chrono::steady_clock::now() + vell_test::kChildHangGuard;
  while (!job.HasExited()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ProcessJobTest, ClosingKillsTheWholeGroupAndReapsTheChild) {
  const std::string ready = vell_test::IsolationRoot() + "/group-ready";
  int error = -1;
  std::unique_ptr<ProcessJob> job =
      ProcessJob::Start({ProbeProgram(), "group", ready}, CurrentEnvironment(), &error);
  ASSERT_TRUE(job) << "error " << error;
  EXPECT_EQ(error, 0);
  EXPECT_EQ(job->tie_error(), 0);

  std::string text;
  // The probe renames this file into place after forking, so both pids are present once it
  // appears.
  ASSERT_TRUE(vell_test::WaitForFile(ready, &text));
  std::istringstream pids(text);
  pid_t child = 0;
  pid_t grandchild = 0;
  pids >> child >> grandchild;
  ASSERT_EQ(child, job->pid());
  EXPECT_TRUE(ProcessJob::IsHeld(child));
  EXPECT_FALSE(job->HasExited());

  job.reset();
  // No wait here: the entry must be gone when the destructor returns. The grandchild is not ours
  // to reap, so its end is awaited instead.
  EXPECT_EQ(vell_test::ProcessState(child), '\0') << "the child was not reaped";
  EXPECT_TRUE(vell_test::WaitUntilGone(grandchild));
  EXPECT_FALSE(ProcessJob::IsHeld(child));
  EXPECT_TRUE(vell_test::ZombieChildren().empty());
  kill(grandchild, SIGKILL);
}

TEST(ProcessJobTest, HasExitedSeesAnEndedChildWithoutReapingIt) {
  int error = -1;
  std::unique_ptr<ProcessJob> job =
      ProcessJob::Start({ProbeProgram(), "exit", "3"}, CurrentEnvironment(), &error);
  ASSERT_TRUE(job) << "error " << error;
  ASSERT_TRUE(WaitUntilExited(*job));
  EXPECT_TRUE(job->HasExited());
  EXPECT_EQ(vell_test::ProcessState(job->pid()), 'Z');

  const pid_t pid = job->pid();
  job->Close();
  // Closing twice is allowed; the second call finds no child left to reap.
  job->Close();
  EXPECT_EQ(vell_test::ProcessState(pid), '\0');
  EXPECT_TRUE(job->HasExited());
}

TEST(ProcessJobTest, StartFailureGivesNoJobAndTheError) {
  int error = 0;
  std::unique_ptr<ProcessJob> job = ProcessJob::Start(
      {vell_test::IsolationRoot() + "/none/pilot.exe"}, CurrentEnvironment(), &error);
  EXPECT_FALSE(job);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace platform
}  // namespace vell

/*
 * Launches the probe and host programs with LaunchProcess and compares what they report with what
 * was asked for. A child's record appears under its final name only when complete, so tests wait
 * for the file before parsing it. A successful launch leaves the child for the caller to reap,
 * which the tests do through Reap; a failed one must leave nothing to reap.
 */
#include "platform/process_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "process_test_files.h"
#include "support/child_process_util.h"
#include "support/test_isolation.h"

namespace vell {
namespace platform {
namespace {

int Reap(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait. Without the retry, status would stay 0, which reads as a
  // normal exit with code 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(ProcessLauncherTest, PassesArgumentsAndEnvironmentVerbatimWithoutAShell) {
  const std::string record = vell_test::IsolationRoot() + "/record";
  // A shell would expand, split or drop several of these, such as $HOME, a;b and the empty string.
  // The record must give back all ten unchanged.
  const std::vector<std::string> argv = {
      ProbeProgram(), "record", record,       "two words", "$HOME",
      "a;b|c&&d",     "*",      "\"quoted\"", "",          "back\\slash"};
  // The child must see exactly these two entries, so anything inherited from this process would
  // fail the comparison.
  const std::vector<std::string> environment = {"ONLY_THIS=1", "PATH=/nowhere:/else"};

  const LaunchResult started = LaunchProcess(argv, environment);
  ASSERT_GT(started.pid, 0) << "error " << started.error;
  EXPECT_EQ(started.error, 0);
  EXPECT_EQ(started.tie_error, 0);

  std::string text;
  ASSERT_TRUE(vell_test::WaitForFile(record, &text));
  const int status = Reap(started.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vell_test::ProbeRecordValues(text, "arg"), argv);
  EXPECT_EQ(vell_test::ProbeRecordValues(text, "env"), environment);
}

TEST(ProcessLauncherTest, ChildLeadsItsOwnSessionWithOnlyStandardDescriptors) {
  // Descriptors without close-on-exec, which a careless start would hand down.
  const int loose_file = open("/dev/null", O_RDONLY);
  int loose_pipe[2];
  ASSERT_GE(loose_file, 0);
  ASSERT_EQ(pipe(loose_pipe), 0);

  const std::string record = vell_test::IsolationRoot() + "/record";
  const LaunchResult started = LaunchProcess({ProbeProgram(), "record", record}, {});
  ASSERT_GT(started.pid, 0) << "error " << started.error;
  std::string text;
  ASSERT_TRUE(vell_test::WaitForFile(record, &text));
  Reap(started.pid);

  // The leader of a session has its own pid as both group id and session id, so one value serves
  // three checks.
  const std::string pid = std::to_string(started.pid);
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "fds"), "0 1 2");
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "stdin"), "/dev/null");
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "pid"), pid);
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "pgid"), pid);
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "sid"), pid);
  EXPECT_EQ(vell_test::ProbeRecordValue(text, "pdeathsig"), std::to_string(SIGKILL));
  close(loose_file);
  close(loose_pipe[0]);
  close(loose_pipe[1]);
}

TEST(ProcessLauncherTest, ReportsWhyExecFailedAndLeavesNoChildBehind) {
  const std::string root = vell_test::IsolationRoot();
  const std::string plain_file = root + "/not-a-program";
  ASSERT_TRUE(vell_test::CopyProgram(ProbeProgram(), plain_file));
  // With no execute bit set at all, exec fails with EACCES even for root.
  ASSERT_EQ(chmod(plain_file.c_str(), 0644), 0);

  struct Case {
    std::string path;
    int error;
  };
  // A missing file and an empty path both give ENOENT, while a file without execute permission and
  // a folder give EACCES. Each must reach the caller as an error code with pid -1, not as a child
  // that starts and then exits.
  const Case cases[] = {
      {root + "/missing/pilot.exe", ENOENT},
      {plain_file, EACCES},
      {root, EACCES},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const LaunchResult started = LaunchProcess({c.path, "exit", "0"}, {});
    EXPECT_EQ(started.pid, -1);
    EXPECT_EQ(started.error, c.error);
  }
  // ECHILD means this process has no children at all. A child still running would give 0 here, and
  // an unreaped one its pid.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessLauncherTest, ServesConcurrentCallers) {
  constexpr int kCallers = 6;
  // Sized up front so that each thread writes only its own element and the vector never
  // reallocates; no lock is needed.
  std::vector<LaunchResult> results(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&results, i] {
      results[i] = LaunchProcess({ProbeProgram(), "exit", "0"}, {});
    });
  }
  for (std::thread& caller : callers)
    caller.join();
  for (const LaunchResult& result : results) {
    ASSERT_GT(result.pid, 0) << "error " << result.error;
    const int status = Reap(result.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// The child must survive the end of the thread that asked for it, and die with its host even when
// the host is killed outright.
TEST(ProcessLauncherTest, ChildOutlivesItsStartingThreadAndDiesWithAKilledHost) {
  const std::string root = vell_test::IsolationRoot();
  const std::string ready = root + "/host-ready";
  const LaunchResult host = LaunchProcess(
      {HostProgram(), ProbeProgram(), root + "/child-ready", ready}, CurrentEnvironment());
  ASSERT_GT(host.pid, 0) << "error " << host.error;

  std::string text;
  ASSERT_TRUE(vell_test::WaitForFile(ready, &text));
  const pid_t child = static_cast<pid_t>(std::stoi(text));
  // The host writes the ready file only after joining its starting thread, so a child running now
  // has outlived that thread.
  EXPECT_TRUE(vell_test::IsRunning(child));
  EXPECT_EQ(vell_test::ParentOf(child), host.pid);

  ASSERT_EQ(kill(host.pid, SIGKILL), 0);
  Reap(host.pid);
  // The killed host could not clean up, so the child's end has to come from its death signal. It
  // is not our child, hence the wait until it is gone instead of a Reap.
  EXPECT_TRUE(vell_test::WaitUntilGone(child));
  kill(child, SIGKILL);
}

}  // namespace
}  // namespace platform
}  // namespace vell

// The facade's process control against the built simulator: where the service program is
// looked for, how it is started and ended, attaching to a running one, and the waits for its
// notify pipe that must end.
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "facade_test_support.h"
#include "pilot.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

using facade_test::Events;
using facade_test::ProcessGone;
using facade_test::ServiceFolder;
using facade_test::SimPid;
using vell_test::PilotSimProcess;
using vell_test::ScopedLogCapture;

// Generous: the simulator comes up in well under a second.
constexpr auto kHangGuard = std::chrono::seconds(60);

std::string OwnFolder() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string file(path, length > 0 ? static_cast<size_t>(length) : 0);
  return file.substr(0, file.rfind('/') + 1);
}

// The NUL-separated items of /proc/PID/<what>.
std::vector<std::string> ProcItems(pid_t pid, const std::string& what) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + what);
  std::vector<std::string> items;
  std::string item;
  while (std::getline(file, item, '\0'))
    items.push_back(item);
  return items;
}

// The state letter of /proc/PID/stat ('Z' for a zombie), or 0.
char ProcessState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// The message parts of the captured lines that contain one of `needles`, in order.
std::vector<std::string> LinesWith(const ScopedLogCapture& capture,
                                   const std::vector<std::string>& needles) {
  std::vector<std::string> found;
  for (const vell_test::CapturedLine& line : capture.Lines()) {
    const std::string message = vell_test::MessageOf(line.text);
    for (const std::string& needle : needles) {
      if (message.find(needle) != std::string::npos) {
        found.push_back(message);
        break;
      }
    }
  }
  return found;
}

class FacadeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pilot_ = Pilot::GetInstance();
    ASSERT_NE(pilot_, nullptr);
    pilot_->SetCallbacks(Events::Table());
  }
  void TearDown() override { Pilot::DestroyInstance(); }

  // Outlives the facade's threads, which may log until TearDown.
  ScopedLogCapture capture_;
  Pilot* pilot_ = nullptr;
};

TEST_F(FacadeProcessTest, MissingProgramBesideTheLibraryGivesStartFailureAfterCleanUp) {
  // Without a folder the program is looked for in "pilot/" beside the module that holds the
  // client, here the test program itself, where none was built.
  const std::string expected = OwnFolder() + "pilot/pilot.exe";
  EXPECT_EQ(pilot_->Initialize("", false, ""), kErrorStartFailed);

  const std::vector<std::string> lines =
      LinesWith(capture_, {"start pilot", "failed to create process", "pilot start failed"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "start pilot with cmd " + expected);
  EXPECT_EQ(lines[1].find("failed to create process \"" + expected + "\" with error "), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "pilot start failed");
  EXPECT_EQ(capture_.Count("start pilot succeed"), 0u);

  // The failed attempt left nothing initialised behind.
  EXPECT_EQ(pilot_->Initialize(ServiceFolder(), false, ""), kErrorOk);
}

TEST_F(FacadeProcessTest, StartsTheServiceAndEndsItWithoutAZombie) {
  const std::string folder = ServiceFolder() + "/";
  ASSERT_EQ(pilot_->Initialize(folder, false, "7749 --http_proxy=user:pw@127.0.0.1:3128"),
            kErrorOk);
  // The first device list is delivered during Initialize.
  EXPECT_GE(Events::devices().load(), 1);
  EXPECT_EQ(capture_.Count("start pilot with cmd " + ServiceFolder() + "/pilot.exe"), 1u);
  EXPECT_EQ(capture_.Count("start pilot succeed"), 1u);
  EXPECT_FALSE(capture_.Contains("pw@"));

  PilotSimProcess sim;
  const pid_t pid = SimPid(&sim);
  ASSERT_GT(pid, 0);
  const std::vector<std::string> argv = ProcItems(pid, "cmdline");
  EXPECT_EQ(argv, (std::vector<std::string>{ServiceFolder() + "/pilot.exe", "7749",
                                            "--http_proxy=user:pw@127.0.0.1:3128"}));
  const std::string own_path = getenv("PATH") ? getenv("PATH") : "";
  int path_entries = 0;
  for (const std::string& entry : ProcItems(pid, "environ")) {
    if (entry.compare(0, 5, "PATH=") != 0)
      continue;
    ++path_entries;
    EXPECT_EQ(entry, "PATH=" + own_path + ":" + folder);
  }
  EXPECT_EQ(path_entries, own_path.empty() ? 0 : 1);

  EXPECT_EQ(pilot_->Initialize(folder, false, ""), kErrorAlreadyInitialized);
  EXPECT_FALSE(ProcessGone(pid));

  pilot_->Uninitialize();
  // Reaped at once: a zombie would still answer kill(pid, 0).
  EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(FacadeProcessTest, StartEndsAnEarlierCopyOfTheService) {
  PilotSimProcess earlier;
  ASSERT_TRUE(earlier.Start());
  const pid_t earlier_pid = earlier.pid();
  ASSERT_EQ(pilot_->Initialize(ServiceFolder(), false, ""), kErrorOk);
  // Ended before the new copy started; the helper that started it may not have reaped it yet.
  EXPECT_TRUE(ProcessGone(earlier_pid) || ProcessState(earlier_pid) == 'Z');
  const pid_t pid = SimPid(&earlier);
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, earlier_pid);
}

TEST_F(FacadeProcessTest, AttachOnlyStartsAndEndsNothing) {
  PilotSimProcess sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_EQ(pilot_->Initialize("", true, ""), kErrorOk);
  EXPECT_GE(Events::devices().load(), 1);
  EXPECT_EQ(capture_.Count("start pilot with cmd"), 0u);
  EXPECT_EQ(SimPid(&sim), sim.pid());
  EXPECT_EQ(pilot_->Initialize("", true, ""), kErrorAlreadyInitialized);

  pilot_->Uninitialize();
  EXPECT_FALSE(ProcessGone(sim.pid()));
  EXPECT_TRUE(sim.Do("ping"));
  // The channel opens again for the same service.
  EXPECT_EQ(pilot_->Initialize("", true, ""), kErrorOk);
}

TEST_F(FacadeProcessTest, ServiceThatEndsBeforeItsPipeGivesStartFailure) {
  setenv("PENDRAKEL_VELL_SIM_EXIT_AT_START", "3", 1);
  auto initialized = std::async(std::launch::async,
                                [this] { return pilot_->Initialize(ServiceFolder(), false, ""); });
  ASSERT_EQ(initialized.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(initialized.get(), kErrorStartFailed);
  EXPECT_EQ(capture_.Count("call pilot Initialize failed"), 1u);
  EXPECT_EQ(Events::devices().load(), 0);

  unsetenv("PENDRAKEL_VELL_SIM_EXIT_AT_START");
  EXPECT_EQ(pilot_->Initialize(ServiceFolder(), false, ""), kErrorOk);
}

TEST_F(FacadeProcessTest, UninitializeEndsAnInitializeStillWaitingForThePipe) {
  // Attached only and nothing runs: without the cancel flag this would wait for ever.
  auto initialized =
      std::async(std::launch::async, [this] { return pilot_->Initialize("", true, ""); });
  EXPECT_EQ(initialized.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  pilot_->Uninitialize();
  ASSERT_EQ(initialized.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(initialized.get(), kErrorStartFailed);
}

TEST_F(FacadeProcessTest, CallsAnswerWhileAnAttachedStartWaitsForItsService) {
  // The wait for a service somebody else starts has no end of its own: the host's calls,
  // which all ask IsConnected first, must not queue behind it.
  auto initialized =
      std::async(std::launch::async, [this] { return pilot_->Initialize("", true, ""); });
  EXPECT_EQ(initialized.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  auto asked = std::async(std::launch::async, [this] {
    Layout layout;
    return std::make_pair(pilot_->IsConnected(), pilot_->GetLayout(LayoutParam(), &layout, 0));
  });
  const bool answered = asked.wait_for(kHangGuard) == std::future_status::ready;
  pilot_->Uninitialize();
  ASSERT_TRUE(answered);
  EXPECT_EQ(asked.get(), std::make_pair(false, kErrorNotConnected));
  ASSERT_EQ(initialized.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(initialized.get(), kErrorStartFailed);
}

TEST(FacadeInstanceTest, SecondDestroyInstanceOnlyWarns) {
  ASSERT_NE(Pilot::GetInstance(), nullptr);
  EXPECT_EQ(Pilot::GetInstance(), Pilot::GetInstance());
  ScopedLogCapture capture;
  Pilot::DestroyInstance();
  EXPECT_EQ(capture.Count("pilot is already in destroying"), 0u);
  Pilot::DestroyInstance();
  const auto lines = capture.Matching("pilot is already in destroying");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, vell::LOG_WARNING);
}

}  // namespace
}  // namespace pilot

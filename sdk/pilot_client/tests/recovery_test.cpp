// The facade's recovery after a lost service, against the simulator the facade starts
// itself: the restart and reconnect with the held values, the replay of the last layout
// request and patrol view, the ends of the reconnect loop (a refused version, a destroy), a
// hung connection, a capture that was running, and many crashes in a row.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capture_tasks_manager.h"
#include "client/ZClientManager.h"
#include "facade_test_support.h"
#include "notify_center.h"
#include "pilot.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

using facade_test::CallsOn;
using facade_test::Events;
using facade_test::ExpectNoLineShows;
using facade_test::kDefaultPassword;
using facade_test::kHost;
using facade_test::kPort;
using facade_test::kRestartLine;
using facade_test::kSucceedLine;
using facade_test::PollWorkers;
using facade_test::ProcessGone;
using facade_test::ServiceFolder;
using facade_test::SimPid;
using facade_test::WaitFor;
using vell_test::EntriesOf;
using vell_test::MessageOf;
using vell_test::PilotSimProcess;
using vell_test::ScopedLogCapture;
using vell_test::SimJournalEntry;

constexpr char kClientData[] = R"({"client_id":"c-77"})";
// A password the restarted service is told to expect, which holds the recovery in its
// reconnect loop until the client is given it too.
constexpr char kGatePassword[] = "gate-7731";
// Hang guard for one whole recovery, sanitizer builds included.
constexpr int kRecoveryTimeoutMs = 60000;
// 2 s of idleness in 100-ns units.
constexpr int64_t kShortEcoIdleThreshold = 20000000;
const std::vector<int> kOnePollThreadEach = {4, 1, 1, 1};

// Lines whose message is exactly `message` (the restart line is a prefix of its succeed line).
size_t CountExact(const ScopedLogCapture& capture, const std::string& message) {
  size_t count = 0;
  for (const vell_test::CapturedLine& line : capture.Matching(message)) {
    if (MessageOf(line.text) == message)
      ++count;
  }
  return count;
}

// Where the first line with exactly `message` stands among all captured lines, or -1.
int PositionOf(const ScopedLogCapture& capture, const std::string& message) {
  const std::vector<vell_test::CapturedLine> lines = capture.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (MessageOf(lines[i].text) == message)
      return static_cast<int>(i);
  }
  return -1;
}

// Documents by task id, from every document worker.
struct Delivered {
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::map<std::string, int>& by_task() {
    static std::map<std::string, int> tasks;
    return tasks;
  }
  // Capture-status entries "finished without a document" by task id.
  static std::map<std::string, int>& failed_by_task() {
    static std::map<std::string, int> tasks;
    return tasks;
  }
  static int Count(const std::string& task_id) {
    std::lock_guard<std::mutex> lock(mutex());
    auto found = by_task().find(task_id);
    return found == by_task().end() ? 0 : found->second;
  }
  static int Failed(const std::string& task_id) {
    std::lock_guard<std::mutex> lock(mutex());
    auto found = failed_by_task().find(task_id);
    return found == failed_by_task().end() ? 0 : found->second;
  }
  static NotifyCallbacks Table() {
    NotifyCallbacks callbacks = Events::Table();
    callbacks.on_capture_status = [](const std::vector<CaptureStatusData>* list) {
      std::lock_guard<std::mutex> lock(mutex());
      for (const CaptureStatusData& entry : *list) {
        if (entry.status == kCaptureStatusFinishedWithoutDocument)
          ++failed_by_task()[entry.task_id];
      }
    };
    callbacks.on_documents = [](const std::vector<SDocumentInfo>* list) {
      std::lock_guard<std::mutex> lock(mutex());
      for (const SDocumentInfo& document : *list)
        ++by_task()[document.task_id];
    };
    return callbacks;
  }
};

// For each OnServiceStopped of the hub: how many restart lines had been logged by then.
class StopWatcher : public ZNotifyCenter::Observer {
 public:
  explicit StopWatcher(const ScopedLogCapture* capture) : capture_(capture) {}
  void OnServiceStopped() override {
    const size_t restarts = CountExact(*capture_, kRestartLine);
    std::lock_guard<std::mutex> lock(mutex_);
    restart_lines_at_stop_.push_back(restarts);
  }
  std::vector<size_t> restart_lines_at_stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restart_lines_at_stop_;
  }

 private:
  const ScopedLogCapture* const capture_;
  std::mutex mutex_;
  std::vector<size_t> restart_lines_at_stop_;
};

std::vector<CaptureDocumentTask> DeskTasks(const std::string& prefix, int seats) {
  std::vector<CaptureDocumentTask> tasks;
  for (int seat = 1; seat <= seats; ++seat) {
    CaptureDocumentTask task;
    task.item_id = "desk-0" + std::to_string(seat);
    task.task_id = prefix + "-" + task.item_id;
    tasks.push_back(task);
  }
  return tasks;
}

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    facade_test::UseScenario(
        R"({"seats": 4, "timings": {"queue_ms": 20, "capture_ms": 40, "frame_interval_ms": 100}})");
    pilot_ = Pilot::GetInstance();
    ASSERT_NE(pilot_, nullptr);
    pilot_->SetCallbacks(Delivered::Table());
    ZNotifyCenter::Instance()->AddObserver(&watcher_);
  }
  void TearDown() override {
    if (!destroyed_)
      Pilot::DestroyInstance();
    ZNotifyCenter::Instance()->RemoveObserver(&watcher_);
    ExpectNoLineShows(capture_, kDefaultPassword);
    ExpectNoLineShows(capture_, kGatePassword);
    // The client's own account of what happened, for a failed run.
    if (HasFailure()) {
      for (const vell_test::CapturedLine& line : capture_.Lines())
        std::cerr << line.text << "\n";
    }
  }

  void StartAndConnect(int64_t eco_idle_threshold = ZClientManager::kDefaultEcoIdleThreshold,
                       uint16_t port = kPort) {
    const std::string arguments = port == kPort ? "" : "--port=" + std::to_string(port);
    ASSERT_EQ(pilot_->Initialize(ServiceFolder(), false, arguments), kErrorOk);
    ASSERT_EQ(pilot_->Connect(kDeviceModeDesk, {4, 5, 6}, kClientData, kHost, port, nullptr, 3000,
                              eco_idle_threshold),
              kErrorOk);
    service_pid_ = SimPid(&sim_);
    ASSERT_GT(service_pid_, 0);
  }

  // Kills the running service with the simulator's own crash command.
  void Crash() { ASSERT_TRUE(sim_.Do("crash")); }

  // Waits until a service other than the last one answers; remembers its pid.
  void WaitForNewService() {
    const pid_t old_pid = service_pid_;
    ASSERT_TRUE(WaitFor(
        [&] {
          const pid_t pid = SimPid(&sim_);
          return pid > 0 && pid != old_pid;
        },
        kRecoveryTimeoutMs));
    service_pid_ = SimPid(&sim_);
  }

  void WaitForRecoveries(size_t count) {
    ASSERT_TRUE(
        WaitFor([&] { return CountExact(capture_, kSucceedLine) >= count; }, kRecoveryTimeoutMs))
        << "recoveries: " << CountExact(capture_, kSucceedLine);
  }

  // The new service's Login entries, once there are at least `count`.
  std::vector<SimJournalEntry> WaitForLogins(size_t count) {
    std::vector<SimJournalEntry> journal;
    EXPECT_TRUE(sim_.WaitForJournal(
        [&](const std::vector<SimJournalEntry>& entries) {
          return EntriesOf(entries, "Login").size() >= count;
        },
        kRecoveryTimeoutMs, &journal));
    return EntriesOf(journal, "Login");
  }

  // Runs DestroyInstance on another thread; true when it returned within `timeout_ms`.
  bool DestroyWithin(int timeout_ms) {
    // Shared with a destroyer that may outlive this call.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread destroyer([done] {
      Pilot::DestroyInstance();
      *done = true;
    });
    const bool in_time = WaitFor([&] { return done->load(); }, timeout_ms);
    // A destroy that hangs must fail the test, not hold it until the run's time-out.
    if (in_time)
      destroyer.join();
    else
      destroyer.detach();
    destroyed_ = true;
    return in_time;
  }

  ScopedLogCapture capture_;
  StopWatcher watcher_{&capture_};
  Pilot* pilot_ = nullptr;
  PilotSimProcess sim_;  // the control socket of whichever copy the facade runs
  pid_t service_pid_ = -1;
  bool destroyed_ = false;
};

TEST_F(RecoveryTest, CrashRestartsTheServiceAndReconnectsWithTheHeldValues) {
  StartAndConnect();
  // Changed since the Connect: the recovery must log in with this mode.
  ASSERT_EQ(pilot_->SetDeviceMode(kDeviceModeDorvDesk), kErrorOk);
  LayoutParam param;
  param.row_space = 7;
  param.col_space = 3;
  param.bgd_color = 0x0000ff;
  Layout layout;
  ASSERT_EQ(pilot_->GetLayout(param, &layout, 10000), kErrorOk);
  ASSERT_EQ(pilot_->StartPatrolLive(8, 8, 255), kErrorOk);
  const pid_t crashed = service_pid_;
  const size_t stops_before = watcher_.restart_lines_at_stop().size();

  Crash();
  WaitForRecoveries(1);
  WaitForNewService();

  // The hub heard of the loss before the restart began.
  const std::vector<size_t> stops = watcher_.restart_lines_at_stop();
  ASSERT_GT(stops.size(), stops_before);
  EXPECT_EQ(stops[stops_before], 0u);
  EXPECT_EQ(CountExact(capture_, kRestartLine), 1u);
  EXPECT_EQ(CountExact(capture_, kSucceedLine), 1u);
  EXPECT_LT(PositionOf(capture_, kRestartLine), PositionOf(capture_, kSucceedLine));
  EXPECT_EQ(capture_.Count("client 127.0.0.1:7749 is disconnected with server"), 1u);

  EXPECT_NE(service_pid_, crashed);
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(crashed); }));
  EXPECT_TRUE(pilot_->IsConnected());
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
  EXPECT_EQ(PilotTestPeer(pilot_).client_data(), kClientData);
  const ClientVersion version = PilotTestPeer(pilot_).client_version();
  EXPECT_EQ(version.major, 4);
  EXPECT_EQ(version.minor, 5);
  EXPECT_EQ(version.revision, 6);

  const vell_test::SimSession session = sim_.LastSession();
  std::vector<SimJournalEntry> journal;
  ASSERT_TRUE(sim_.WaitForJournal(
      [&](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(CallsOn(entries, session.command), "GetDeskLayout").empty() &&
               !EntriesOf(entries, "StartPatrolLive").empty();
      },
      10000, &journal));
  const std::vector<SimJournalEntry> logins = EntriesOf(journal, "Login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].request,
            "LoginRequest(user_name=pendrakel, password=****, version=, "
            "device_mode=DEVICE_MODE_DORV_DESK, group_id=" +
                std::to_string(getpid()) +
                ", login_mode=LOGIN_MODE_CTRL, num_of_client=0, "
                "client_version=VersionData(major=4, minor=5, revision=6), client_data=****)");
  const std::vector<SimJournalEntry> layouts =
      EntriesOf(CallsOn(journal, session.command), "GetDeskLayout");
  EXPECT_NE(layouts[0].request.find("bgd_color=255, row_space=7, col_space=3"), std::string::npos)
      << layouts[0].request;
  const std::vector<SimJournalEntry> patrols = EntriesOf(journal, "StartPatrolLive");
  ASSERT_EQ(patrols.size(), 1u);
  EXPECT_EQ(patrols[0].connection, session.control);
  EXPECT_NE(
      patrols[0].request.find("StartPatrolLiveRequest(row_space=8, col_space=8, bgd_color=255)"),
      std::string::npos);
  EXPECT_EQ(capture_.Count("StartPatrolLive failed when recover pilot"), 0u);
}

TEST_F(RecoveryTest, NothingIsRepeatedThatWasNeverAsked) {
  StartAndConnect();
  // A patrol view that was stopped again is not repeated either.
  ASSERT_EQ(pilot_->StartPatrolLive(8, 8, 255), kErrorOk);
  ASSERT_EQ(pilot_->StopPatrolLive(), kErrorOk);
  Crash();
  WaitForRecoveries(1);
  WaitForNewService();
  EXPECT_TRUE(pilot_->IsConnected());
  // Long enough for the layout thread and a replay to have shown up.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::vector<SimJournalEntry> journal = sim_.Journal();
  EXPECT_EQ(EntriesOf(journal, "Login").size(), 1u);
  for (const char* method : {"GetDeskLayout", "GetFolderLayout", "StartPatrolLive"})
    EXPECT_TRUE(EntriesOf(journal, method).empty()) << method;
}

TEST_F(RecoveryTest, RecoveryConnectsWithTheFixedEcoThreshold) {
  // The caller's short threshold would put every connection into eco mode within seconds.
  StartAndConnect(kShortEcoIdleThreshold);
  Crash();
  WaitForRecoveries(1);
  WaitForNewService();
  auto any_in_eco = [&] {
    for (const vell_test::SimConnectionState& connection : sim_.Connections()) {
      if (connection.eco_mode)
        return true;
    }
    return false;
  };
  Events::allow_eco() = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_FALSE(any_in_eco());
  EXPECT_EQ(sim_.Connections().size(), 3u);

  // The same session does enter eco mode once the threshold is short.
  ZClientManager::Instance()->SetEcoIdleThreshold(kShortEcoIdleThreshold);
  EXPECT_TRUE(WaitFor(any_in_eco, 30000));
}

TEST_F(RecoveryTest, FailedConnectsAreRetriedAndAFailedPatrolRepeatIsLogged) {
  StartAndConnect();
  ASSERT_EQ(pilot_->StartPatrolLive(8, 8, 255), kErrorOk);
  setenv("PENDRAKEL_VELL_SIM_PASSWORD", kGatePassword, 1);
  Crash();
  WaitForNewService();

  // The restarted service refuses the login; the recovery pauses between its tries.
  const std::vector<SimJournalEntry> refused = WaitForLogins(2);
  ASSERT_GE(refused.size(), 2u);
  EXPECT_GE(refused[1].time_ms - refused[0].time_ms, 300);
  EXPECT_EQ(CountExact(capture_, kSucceedLine), 0u);
  EXPECT_FALSE(pilot_->IsConnected());

  ASSERT_TRUE(sim_.Do("status StartPatrolLive 2"));
  SetServiceAccountPassword(kGatePassword);
  WaitForRecoveries(1);
  EXPECT_TRUE(pilot_->IsConnected());
  const std::vector<vell_test::CapturedLine> failed =
      capture_.Matching("StartPatrolLive failed when recover pilot with error 2");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].severity, 2);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "StartPatrolLive").size(), 1u);
  EXPECT_LT(PositionOf(capture_, MessageOf(failed[0].text)), PositionOf(capture_, kSucceedLine));
}

TEST_F(RecoveryTest, RefusedClientVersionEndsTheRecovery) {
  StartAndConnect();
  setenv("PENDRAKEL_VELL_SIM_PASSWORD", kGatePassword, 1);
  Crash();
  WaitForNewService();
  WaitForLogins(1);
  ASSERT_TRUE(sim_.Do("login version"));
  SetServiceAccountPassword(kGatePassword);

  const std::string refused =
      "Connect failed when recover pilot with error 12, the service refused this client version";
  ASSERT_TRUE(WaitFor([&] { return capture_.Count(refused) == 1; }, kRecoveryTimeoutMs));
  EXPECT_EQ(capture_.Matching(refused)[0].severity, 2);
  const size_t logins = EntriesOf(sim_.Journal(), "Login").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(EntriesOf(sim_.Journal(), "Login").size(), logins);
  EXPECT_EQ(CountExact(capture_, kSucceedLine), 0u);
  EXPECT_FALSE(pilot_->IsConnected());
  // Not held up by a finished recovery.
  EXPECT_TRUE(DestroyWithin(5000));
}

TEST_F(RecoveryTest, RunningCaptureDoesNotBlockTheNext) {
  facade_test::UseScenario(R"({"seats": 4, "timings": {"queue_ms": 20, "capture_ms": 60000}})");
  StartAndConnect();
  ASSERT_EQ(pilot_->CaptureDocuments("running", DeskTasks("running", 4), {}).error, kErrorOk);
  ASSERT_TRUE(WaitFor([&] {
    std::vector<std::string> lines;
    return sim_.Command("captures", &lines) == "ok" && !lines.empty() &&
           lines[0].find("\"capturing\":0") == std::string::npos &&
           lines[0].find("\"capturing\":") != std::string::npos;
  }));
  EXPECT_EQ(pilot_->CaptureDocuments("refused", DeskTasks("refused", 1), {}).error,
            kErrorCaptureInProgress);

  Crash();
  WaitForRecoveries(1);
  for (int seat = 1; seat <= 4; ++seat) {
    const std::string item = "desk-0" + std::to_string(seat);
    std::unique_ptr<CaptureTaskRecord> task =
        CaptureTasksManager::Instance()->FindCaptureTask("running", item);
    ASSERT_NE(task, nullptr) << item;
    EXPECT_EQ(task->state, TASK_STATE_DONE_EMPTY) << item;
    // The host and the model learn it once, as a status poll would tell it.
    EXPECT_EQ(Delivered::Failed("running-" + item), 1) << item;
  }
  EXPECT_EQ(capture_.Count("capture running ended with the lost service, 4 tasks without a "
                           "document"),
            1u);
  EXPECT_EQ(pilot_->CaptureDocuments("next", DeskTasks("next", 2), {}).error, kErrorOk);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "CaptureDocuments").size(), 1u);
  // No later step reports the cut tasks again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int seat = 1; seat <= 4; ++seat)
    EXPECT_EQ(Delivered::Failed("running-desk-0" + std::to_string(seat)), 1);
}

TEST_F(RecoveryTest, CutCaptureKeepsWhatArrivedAndTheNextCaptureCompletes) {
  StartAndConnect();
  ASSERT_EQ(pilot_->CaptureDocuments("done", DeskTasks("done", 4), {}).error, kErrorOk);
  ASSERT_TRUE(WaitFor([] {
    for (int seat = 1; seat <= 4; ++seat) {
      if (Delivered::Count("done-desk-0" + std::to_string(seat)) == 0)
        return false;
    }
    return true;
  }));
  Crash();
  WaitForRecoveries(1);
  // Nothing was open: nothing is reported as failed.
  EXPECT_EQ(capture_.Count("ended with the lost service"), 0u);
  ASSERT_EQ(pilot_->CaptureDocuments("again", DeskTasks("again", 4), {}).error, kErrorOk);
  ASSERT_TRUE(WaitFor([] { return CaptureTasksManager::Instance()->IsAllCaptureTasksFinished(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int seat = 1; seat <= 4; ++seat) {
    const std::string item = "desk-0" + std::to_string(seat);
    EXPECT_EQ(Delivered::Count("done-" + item), 1) << item;
    EXPECT_EQ(Delivered::Count("again-" + item), 1) << item;
    EXPECT_EQ(Delivered::Failed("done-" + item), 0) << item;
  }
}

// The restarted service's first device list reaches the host on the recovery's thread; a
// hook that asks for the instance there must not wait for the recovery to end.
TEST_F(RecoveryTest, HostHooksDuringTheRecoveryMayAskForTheInstance) {
  static std::atomic<int> lists{0};
  NotifyCallbacks callbacks = Delivered::Table();
  callbacks.on_devices = [](const std::vector<Device>* list) {
    if (!list->empty() && Pilot::GetInstance() != nullptr)
      ++lists;
  };
  pilot_->SetCallbacks(callbacks);
  StartAndConnect();
  ASSERT_TRUE(WaitFor([] { return lists.load() >= 1; }));
  const int before = lists.load();
  Crash();
  WaitForRecoveries(1);
  EXPECT_GT(lists.load(), before);
  EXPECT_TRUE(pilot_->IsConnected());
}

TEST_F(RecoveryTest, RecoveryReconnectsToTheAddressOfTheLostSession) {
  constexpr uint16_t kOtherPort = 7761;
  StartAndConnect(ZClientManager::kDefaultEcoIdleThreshold, kOtherPort);
  Crash();
  WaitForRecoveries(1);
  WaitForNewService();
  EXPECT_TRUE(pilot_->IsConnected());
  EXPECT_EQ(capture_.Count("client 127.0.0.1:7761 is disconnected with server"), 1u);
  EXPECT_EQ(capture_.Count("Control channel connection connected 127.0.0.1:7761"), 2u);
  EXPECT_EQ(capture_.Count("connection connected 127.0.0.1:7749"), 0u);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "Login").size(), 1u);
}

// The host's Disconnect, held up in stopping the polls by a hung call, while the service's
// loss is reported: the host asked for no session, so nothing is restarted.
TEST_F(RecoveryTest, LossDuringTheHostsDisconnectRestartsNothing) {
  StartAndConnect();
  ASSERT_TRUE(sim_.Do("hang GetCommand"));
  ASSERT_TRUE(sim_.WaitForJournal(
      [](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(entries, "GetCommand").empty();
      },
      10000));
  std::atomic<bool> disconnected{false};
  std::thread host([&] {
    pilot_->Disconnect();
    disconnected = true;
  });
  // Disconnect waits for the hung poll step.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(disconnected.load());
  std::thread loss([this] { PilotTestPeer::OnServiceCrashed(pilot_); });
  ASSERT_TRUE(WaitFor(
      [&] { return capture_.Count("connection lost outside a session, nothing to recover") == 1; },
      20000));
  ASSERT_TRUE(sim_.Do("release *"));
  loss.join();
  host.join();
  EXPECT_TRUE(disconnected.load());
  EXPECT_EQ(CountExact(capture_, kRestartLine), 0u);
  EXPECT_EQ(SimPid(&sim_), service_pid_);
  EXPECT_FALSE(pilot_->IsConnected());
  // Nothing comes later either.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountExact(capture_, kRestartLine), 0u);
  EXPECT_EQ(capture_.Count("start pilot succeed"), 1u);
}

TEST_F(RecoveryTest, ServiceThatExitsDuringTheReconnectIsStartedAgain) {
  StartAndConnect();
  // Only the first restart exits at once.
  setenv("PENDRAKEL_VELL_SIM_EXIT_AT_START", "3", 1);
  Crash();
  ASSERT_TRUE(
      WaitFor([&] { return capture_.Count("start pilot succeed") == 2; }, kRecoveryTimeoutMs));
  unsetenv("PENDRAKEL_VELL_SIM_EXIT_AT_START");
  WaitForRecoveries(1);
  WaitForNewService();
  EXPECT_TRUE(pilot_->IsConnected());
  EXPECT_EQ(capture_.Count("start pilot succeed"), 3u);
  EXPECT_EQ(capture_.Count("pilot.exe is not running during the recovery, start it again"), 1u);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "Login").size(), 1u);
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
}

TEST_F(RecoveryTest, TwentyCrashesInARowEachReconnectAndDeliverEveryDocumentOnce) {
  constexpr int kCycles = 20;
  constexpr int kSeatsPerCapture = 2;
  StartAndConnect();
  std::vector<std::string> task_ids;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const std::string prefix = "cycle" + std::to_string(cycle);
    const std::vector<CaptureDocumentTask> tasks = DeskTasks(prefix, kSeatsPerCapture);
    ASSERT_EQ(pilot_->CaptureDocuments(prefix, tasks, {}).error, kErrorOk);
    ASSERT_TRUE(WaitFor([&] {
      for (const CaptureDocumentTask& task : tasks) {
        if (Delivered::Count(task.task_id) == 0)
          return false;
      }
      return true;
    }));
    for (const CaptureDocumentTask& task : tasks)
      task_ids.push_back(task.task_id);

    Crash();
    WaitForRecoveries(static_cast<size_t>(cycle) + 1);
    WaitForNewService();
    ASSERT_TRUE(pilot_->IsConnected());
    EXPECT_EQ(EntriesOf(sim_.Journal(), "Login").size(), 1u);
  }
  EXPECT_EQ(CountExact(capture_, kRestartLine), static_cast<size_t>(kCycles));
  EXPECT_EQ(capture_.Count("All connection connected"), static_cast<size_t>(kCycles) + 1);
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
  // A late duplicate would show up by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::lock_guard<std::mutex> lock(Delivered::mutex());
  EXPECT_EQ(Delivered::by_task().size(), task_ids.size());
  for (const std::string& task_id : task_ids)
    EXPECT_EQ(Delivered::by_task()[task_id], 1) << task_id;
}

TEST_F(RecoveryTest, NullUserDataLogsAndRestartsNothing) {
  StartAndConnect();
  PilotTestPeer::OnServiceCrashed(nullptr);
  EXPECT_EQ(watcher_.restart_lines_at_stop().size(), 1u);
  EXPECT_EQ(CountExact(capture_, kRestartLine), 1u);
  const std::vector<vell_test::CapturedLine> invalid =
      capture_.Matching("Invalid opaque for convert Pilot instance");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].severity, 2);
  EXPECT_EQ(SimPid(&sim_), service_pid_);
  EXPECT_TRUE(pilot_->IsConnected());
}

TEST_F(RecoveryTest, LossNoticedWhileDestroyingDoesNothing) {
  StartAndConnect();
  Pilot* const destroyed = pilot_;
  EXPECT_TRUE(DestroyWithin(10000));
  const size_t stops = watcher_.restart_lines_at_stop().size();
  const size_t lines = capture_.Lines().size();
  // The facade is gone: the pointer must not even be looked at.
  PilotTestPeer::OnServiceCrashed(destroyed);
  EXPECT_EQ(watcher_.restart_lines_at_stop().size(), stops);
  EXPECT_EQ(capture_.Lines().size(), lines);
}

// A connection that stops answering is cut by its receive time-out; the recovery follows.
struct HungCase {
  const char* method;
  bool needs_capture;  // the document poll asks only while a capture runs
};

void PrintTo(const HungCase& c, std::ostream* os) {
  *os << c.method;
}

class HungConnectionTest : public RecoveryTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungConnectionTest, LeadsToOneRecovery) {
  StartAndConnect();
  ASSERT_TRUE(sim_.Do(std::string("hang ") + GetParam().method));
  if (GetParam().needs_capture) {
    ASSERT_EQ(pilot_->CaptureDocuments("hung", DeskTasks("hung", 1), {}).error, kErrorOk);
  }
  WaitForRecoveries(1);
  WaitForNewService();
  EXPECT_TRUE(pilot_->IsConnected());
  // A second recovery would start within a Ping or two.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(CountExact(capture_, kRestartLine), 1u);
  EXPECT_EQ(CountExact(capture_, kSucceedLine), 1u);
  EXPECT_EQ(capture_.Count("start pilot succeed"), 2u);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "Login").size(), 1u);
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
}

INSTANTIATE_TEST_SUITE_P(DocumentAndCommand,
                         HungConnectionTest,
                         ::testing::Values(HungCase{"GetCapturedDocument", true},
                                           HungCase{"GetCommand", false}),
                         [](const ::testing::TestParamInfo<HungCase>& info) {
                           return std::string(info.param.method);
                         });

// The reconnect loop that never succeeds ends once the facade is destroyed.
struct EndlessCase {
  const char* name;
  const char* variable;  // set before the crash, so the restarted service inherits it
  const char* value;
};

void PrintTo(const EndlessCase& c, std::ostream* os) {
  *os << c.name;
}

class EndlessRecoveryTest : public RecoveryTest,
                            public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessRecoveryTest, DestroyReturnsWithinFiveSeconds) {
  StartAndConnect();
  setenv(GetParam().variable, GetParam().value, 1);
  Crash();
  ASSERT_TRUE(WaitFor([&] { return CountExact(capture_, kRestartLine) == 1; }, kRecoveryTimeoutMs));
  // Well inside the reconnect loop.
  ASSERT_TRUE(
      WaitFor([&] { return capture_.Count("start pilot succeed") == 2; }, kRecoveryTimeoutMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(pilot_->IsConnected());

  EXPECT_TRUE(DestroyWithin(5000));
  EXPECT_EQ(CountExact(capture_, kSucceedLine), 0u);
  // Nothing tries any more.
  const size_t lines = capture_.Lines().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(capture_.Lines().size(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Loops,
    EndlessRecoveryTest,
    ::testing::Values(EndlessCase{"LoginRefused", "PENDRAKEL_VELL_SIM_PASSWORD", kGatePassword},
                      EndlessCase{"ServiceNeverComesBack", "PENDRAKEL_VELL_SIM_EXIT_AT_START",
                                  "3"}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pilot

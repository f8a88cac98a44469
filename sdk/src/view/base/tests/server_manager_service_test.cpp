// The connection thread against the simulator on the fixed port, through the classroom
// fixture's simulator and facade (the fixture does not connect): the signals and their order,
// a device mode the service answers with, paced attempts, a missing service, a refused version,
// a held layout and a held login, a second Start and a stopped instance, and the eco-mode
// threshold it hands to the client. Each signal is received queued on the main thread.
#include "view/base/server_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "pilot_client/tests/facade_test_support.h"
#include "support/classroom_fixture.h"
#include "support/hang_guard.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/item_layout_manager.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/z_ui_data_manager.h"

namespace vell_test {
namespace {

using Clock = std::chrono::steady_clock;
using vell::ServerManager;

// Every signal of the connection thread (and the seat layout's LayoutChanged) as it reaches a
// receiver on the main thread, in arrival order; and when the thread emitted two of them.
class SignalRecorder {
 public:
  explicit SignalRecorder(ServerManager* thread) {
    auto record = [this](const char* name) { return [this, name] { Record(name); }; };
    QObject::connect(thread, &ServerManager::startConnect, &receiver_, record("startConnect"),
                     Qt::QueuedConnection);
    QObject::connect(
        thread, &ServerManager::connectSucess, &receiver_,
        [this](pilot::ServerInfo info) {
          server_info_ = info;
          mode_at_success_ = vell::UIConfig::Instance()->GetDeviceMode();
          Record("connectSucess");
        },
        Qt::QueuedConnection);
    QObject::connect(
        thread, &ServerManager::DeviceModeChanged, &receiver_,
        [this](pilot::DeviceMode mode) {
          changed_mode_ = mode;
          Record("DeviceModeChanged");
        },
        Qt::QueuedConnection);
    QObject::connect(thread, &ServerManager::connectTimeout, &receiver_, record("connectTimeout"),
                     Qt::QueuedConnection);
    QObject::connect(thread, &ServerManager::starGetLayout, &receiver_, record("starGetLayout"),
                     Qt::QueuedConnection);
    QObject::connect(thread, &ServerManager::getLayoutSuccess, &receiver_,
                     record("getLayoutSuccess"), Qt::QueuedConnection);
    QObject::connect(thread, &ServerManager::getLayoutTimeout, &receiver_,
                     record("getLayoutTimeout"), Qt::QueuedConnection);
    QObject::connect(thread, &ServerManager::VersionNotCompatible, &receiver_,
                     record("VersionNotCompatible"), Qt::QueuedConnection);
    // When the thread emitted the layout signals, taken on the thread itself.
    QObject::connect(
        thread, &ServerManager::starGetLayout, &receiver_,
        [this] {
          std::lock_guard<std::mutex> lock(mutex_);
          layout_asked_at_ = Clock::now();
        },
        Qt::DirectConnection);
    QObject::connect(
        thread, &ServerManager::getLayoutSuccess, &receiver_,
        [this] {
          std::lock_guard<std::mutex> lock(mutex_);
          layout_seen_at_ = Clock::now();
        },
        Qt::DirectConnection);
  }

  // The direct receivers above run under mutex_: taking it here orders their last run before
  // the disconnection, for TSan, which does not see the join inside Qt's QThread::wait.
  ~SignalRecorder() { std::lock_guard<std::mutex> lock(mutex_); }

  void ListenToSeatLayout() {
    QObject::connect(
        vell::ItemLayoutManager::Instance(), &vell::ItemLayoutManager::LayoutChanged, &receiver_,
        [this] { Record("LayoutChanged"); }, Qt::QueuedConnection);
  }

  const std::vector<std::string>& names() const { return names_; }
  int off_main_thread() const { return off_main_thread_; }
  size_t Count(const std::string& name) const {
    size_t count = 0;
    for (const std::string& seen : names_)
      count += seen == name;
    return count;
  }
  bool WaitFor(const std::string& name, size_t count = 1, int timeout_ms = 30000) {
    return ClassroomFixture::WaitFor([&] { return Count(name) >= count; }, timeout_ms);
  }
  // Delivers what the thread has emitted so far.
  static void Deliver() { QCoreApplication::sendPostedEvents(); }

  pilot::ServerInfo server_info() const { return server_info_; }
  pilot::DeviceMode mode_at_success() const { return mode_at_success_; }
  pilot::DeviceMode changed_mode() const { return changed_mode_; }
  Clock::duration LayoutWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    return layout_seen_at_ - layout_asked_at_;
  }

 private:
  void Record(const char* name) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
      ++off_main_thread_;
    names_.push_back(name);
  }

  QObject receiver_;
  std::vector<std::string> names_;
  int off_main_thread_ = 0;
  pilot::ServerInfo server_info_;
  pilot::DeviceMode mode_at_success_ = pilot::kDeviceModeUnknown;
  pilot::DeviceMode changed_mode_ = pilot::kDeviceModeUnknown;
  std::mutex mutex_;
  Clock::time_point layout_asked_at_;
  Clock::time_point layout_seen_at_;
};

pilot::Layout OneDeskLayout() {
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindDesk;
  layout.width = 800;
  layout.height = 400;
  pilot::LayoutItem item;
  item.id = "desk-01";
  item.device_id = "device-01";
  item.type = pilot::kItemTypeDesk;
  item.valid = true;
  item.geometry.width = 100;
  item.geometry.height = 80;
  item.geometry.cx = 50;
  item.geometry.cy = 40;
  item.geometry.type = 2;
  layout.items.push_back(item);
  return layout;
}

// The simulator on 7749 with the facade attached, not connected; the seat layout started.
ClassroomFixture::Options ServiceOptions(const char* scenario) {
  ClassroomFixture::Options options;
  options.scenario_json = scenario;
  options.fixed_port = true;
  options.connect = false;
  options.item_layout = true;
  return options;
}

std::vector<SimJournalEntry> Logins(PilotSimProcess& sim) {
  return EntriesOf(sim.Journal(), "Login");
}

bool WaitForLogins(PilotSimProcess& sim, size_t count, int timeout_ms = 30000) {
  return sim.WaitForJournal(
      [count](const std::vector<SimJournalEntry>& entries) {
        return EntriesOf(entries, "Login").size() >= count;
      },
      timeout_ms);
}

// Ends the thread from a helper thread, bounded by a hang guard.
void StopWithHangGuard(const char* what,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  RunWithHangGuard(
      what, [] { ServerManager::Instance()->Stop(); }, limit);
}

constexpr char kFourDesks[] = R"({"seats": 4, "grid": {"rows": 1, "columns": 4}})";

TEST(ServerManagerServiceTest, AcceptedWithALayoutAlreadyThereSignalsInOrderWithoutWaiting) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ItemLayoutManagerPeer::ApplyArrivedLayout(OneDeskLayout());
  ASSERT_TRUE(vell::ItemLayoutManager::Instance()->IsLayouted());
  // 60 s of idle time, in 100-ns ticks, against the client's 45-minute default.
  vell::UIConfig::Instance()->SetEcoIdleTime(600000000);
  ScopedLogCapture log;
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(recorder.WaitFor("getLayoutSuccess"));
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();

  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"startConnect", "connectSucess",
                                                        "starGetLayout", "getLayoutSuccess"}));
  EXPECT_EQ(recorder.off_main_thread(), 0);
  EXPECT_EQ(recorder.server_info().device_mode, pilot::kDeviceModeDesk);
  EXPECT_FALSE(recorder.server_info().gesture_enabled);
  // The layout was there at the first look: no poll interval passed in between.
  EXPECT_LT(recorder.LayoutWait(), std::chrono::milliseconds(ServerManager::kLayoutPollMs));
  const auto started = log.Matching("start connect pilot");
  const auto succeeded = log.Matching("connect to pilot succeed");
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(succeeded.size(), 1u);
  EXPECT_EQ(started[0].severity, vell::LOG_INFO);
  EXPECT_EQ(succeeded[0].severity, vell::LOG_INFO);
  EXPECT_EQ(Logins(classroom.sim()).size(), 1u);
  EXPECT_EQ(pilot::PilotTestPeer::eco_idle_threshold(), 600000000);
  EXPECT_TRUE(vell::ZUIDataManager::Instance()->connected.load());
}

TEST(ServerManagerServiceTest, WithoutALayoutSuccessFollowsTheSeatLayoutsFirstLayout) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_FALSE(vell::ItemLayoutManager::Instance()->IsLayouted());
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  recorder.ListenToSeatLayout();
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(recorder.WaitFor("getLayoutSuccess"));
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"startConnect", "connectSucess", "starGetLayout",
                                      "LayoutChanged", "getLayoutSuccess"}));
  EXPECT_TRUE(vell::ItemLayoutManager::Instance()->IsLayouted());
  // The UI settings held no threshold: the client keeps the 45-minute default.
  EXPECT_EQ(pilot::PilotTestPeer::eco_idle_threshold(), ServerManager::kDefaultEcoIdleTicks);
}

TEST(ServerManagerServiceTest, AServiceInAnotherModeChangesTheModeBeforeSuccess) {
  ClassroomFixture classroom(ServiceOptions(R"({"seats": 4, "device_mode": 1})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_EQ(vell::UIConfig::Instance()->GetDeviceMode(), pilot::kDeviceModeDesk);
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(recorder.WaitFor("starGetLayout"));
  StopWithHangGuard("Stop while waiting for the layout");
  SignalRecorder::Deliver();

  ASSERT_GE(recorder.names().size(), 4u);
  EXPECT_EQ(std::vector<std::string>(recorder.names().begin(), recorder.names().begin() + 4),
            (std::vector<std::string>{"startConnect", "DeviceModeChanged", "connectSucess",
                                      "starGetLayout"}));
  EXPECT_EQ(recorder.changed_mode(), pilot::kDeviceModeFolder);
  EXPECT_EQ(recorder.server_info().device_mode, pilot::kDeviceModeFolder);
  EXPECT_EQ(recorder.mode_at_success(), pilot::kDeviceModeFolder);
  EXPECT_EQ(vell::UIConfig::Instance()->GetPreferredDeviceMode(), pilot::kDeviceModeDesk);
  EXPECT_EQ(recorder.off_main_thread(), 0);

  const auto logins = Logins(classroom.sim());
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_NE(logins[0].request.find("device_mode=DEVICE_MODE_DESK,"), std::string::npos)
      << logins[0].request;
  bool minimum_size_sent = false;
  for (const auto& entry : EntriesOf(classroom.sim().Journal(), "SetLayoutConfig")) {
    minimum_size_sent |=
        entry.request.find("minimum_object_size=Size(width=120, height=85)") != std::string::npos;
  }
  EXPECT_TRUE(minimum_size_sent);
}

// Attempts that the service refuses at once are paced; each attempt reads the UI settings
// afresh; Stop during the pause ends the thread without a further attempt or signal.
TEST(ServerManagerServiceTest, FastFailuresArePacedAndStopEndsThePause) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(classroom.sim().Do("login credentials"));
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  vell::ZUIDataManager::Instance()->connected = true;
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitForLogins(classroom.sim(), 1));
  vell::UIConfig::Instance()->SetDeviceMode(pilot::kDeviceModeFolder);
  ASSERT_TRUE(WaitForLogins(classroom.sim(), 3));
  // Well inside the pause that follows the third refusal.
  ClassroomFixture::WaitFor([] { return false; }, 200);
  StopWithHangGuard("Stop during the pause");
  const auto logins = Logins(classroom.sim());
  EXPECT_TRUE(thread->isFinished());
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"startConnect"});
  EXPECT_FALSE(vell::ZUIDataManager::Instance()->connected.load());

  ASSERT_GE(logins.size(), 3u);
  for (size_t i = 1; i < logins.size(); ++i) {
    // The journal stamps the Login's arrival; the connect in front of it varies by a few ms.
    EXPECT_GE(logins[i].time_ms - logins[i - 1].time_ms, ServerManager::kAttemptSpacingMs - 50)
        << "attempt " << i;
  }
  EXPECT_NE(logins[0].request.find("device_mode=DEVICE_MODE_DESK,"), std::string::npos)
      << logins[0].request;
  EXPECT_NE(logins.back().request.find("device_mode=DEVICE_MODE_FOLDER,"), std::string::npos)
      << logins.back().request;
  EXPECT_EQ(vell::UIConfig::Instance()->GetPreferredDeviceMode(), pilot::kDeviceModeFolder);
  ClassroomFixture::WaitFor([] { return false; }, ServerManager::kAttemptSpacingMs + 200);
  EXPECT_EQ(Logins(classroom.sim()).size(), logins.size());
}

TEST(ServerManagerServiceTest, WithoutAServiceStopReturnsWithoutASignal) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  classroom.sim().Stop();
  ScopedLogCapture log;
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(recorder.WaitFor("startConnect"));
  // A few refused connects.
  ClassroomFixture::WaitFor([] { return false; }, 2 * ServerManager::kAttemptSpacingMs + 200);
  StopWithHangGuard("Stop without a service");
  EXPECT_TRUE(thread->isFinished());
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"startConnect"});
  EXPECT_EQ(log.Count("connect to pilot succeed"), 0u);
}

TEST(ServerManagerServiceTest, AServiceThatComesBackIsConnectedByTheNextAttempt) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  classroom.sim().Stop();
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ClassroomFixture::WaitFor([] { return false; }, ServerManager::kAttemptSpacingMs + 200);
  ASSERT_TRUE(classroom.sim().Start(&error)) << error;
  ASSERT_TRUE(recorder.WaitFor("getLayoutSuccess"));
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"startConnect", "connectSucess",
                                                        "starGetLayout", "getLayoutSuccess"}));
  EXPECT_EQ(Logins(classroom.sim()).size(), 1u);
}

TEST(ServerManagerServiceTest, ARefusedVersionEndsTheThread) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(classroom.sim().Do("login version"));
  ScopedLogCapture log;
  ServerManager* thread = ServerManager::Instance();
  // A flag left over from an earlier connection: the refusal clears it.
  vell::ZUIDataManager::Instance()->connected = true;
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"startConnect", "VersionNotCompatible"}));
  const auto refused = log.Matching("detected version not compatible with server");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].severity, vell::LOG_ERROR);
  EXPECT_FALSE(vell::ZUIDataManager::Instance()->connected.load());
  ClassroomFixture::WaitFor([] { return false; }, ServerManager::kAttemptSpacingMs + 200);
  EXPECT_EQ(Logins(classroom.sim()).size(), 1u);
}

TEST(ServerManagerServiceTest, StopWhileTheLayoutIsHeldEndsWithoutSuccess) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(classroom.sim().Do("hang GetDeskLayout"));
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(recorder.WaitFor("starGetLayout"));
  ASSERT_TRUE(classroom.sim().WaitForJournal(
      [](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(entries, "GetDeskLayout").empty();
      },
      30000));
  StopWithHangGuard("Stop while the layout is held");
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(vell::ItemLayoutManager::Instance()->IsLayouted());
  ASSERT_TRUE(classroom.sim().Do("release GetDeskLayout"));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"startConnect", "connectSucess", "starGetLayout"}));
}

// A Login that is never answered holds the attempt until the client's receive time-out.
TEST(ServerManagerServiceTest, StopDuringAHeldLoginReturnsAfterTheClientsTimeOut) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(classroom.sim().Do("hang Login"));
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitForLogins(classroom.sim(), 1));
  // The client's 10 s receive time-out, and a generous margin.
  StopWithHangGuard("Stop during a held Login", std::chrono::milliseconds(40000));
  EXPECT_TRUE(thread->isFinished());
  ASSERT_TRUE(classroom.sim().Do("release Login"));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"startConnect"});
}

// Start on a running thread starts nothing; the stop flag stays set, so a stopped instance
// started again makes one attempt and ends.
TEST(ServerManagerServiceTest, StartWhileRunningIsRefusedAndAStoppedInstanceMakesOneAttempt) {
  ClassroomFixture classroom(ServiceOptions(kFourDesks));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  ASSERT_TRUE(classroom.sim().Do("login credentials"));
  ServerManager* thread = ServerManager::Instance();
  SignalRecorder recorder(thread);
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(thread->Start());
  ASSERT_TRUE(WaitForLogins(classroom.sim(), 2));
  EXPECT_FALSE(thread->Start());
  StopWithHangGuard("the first Stop");
  const size_t first_run_logins = Logins(classroom.sim()).size();
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"startConnect"});

  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"startConnect", "startConnect"}));
  EXPECT_EQ(Logins(classroom.sim()).size(), first_run_logins + 1);
}

// The state machine connected to the real thread before its start, as the view controller
// does: the connection takes key 1 through 2 to 4, key 0 to 2 (no gesture capture) and, with
// the seat layout's first layout, key 2 through 1 to 2.
TEST(ServerManagerServiceTest, TheStateMachineFollowsTheRealThread) {
  ClassroomFixture::Options options = ServiceOptions(kFourDesks);
  options.state_machine = true;
  ClassroomFixture classroom(options);
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  vell::StateMachine* states = vell::StateMachine::Instance();
  std::vector<std::pair<int, int>> changes;
  QObject receiver;
  QObject::connect(states, &vell::StateMachine::StateChanged, &receiver,
                   [&](vell::StateMachine::StateKey key, int value) {
                     if (key <= vell::StateMachine::Layout)
                       changes.emplace_back(key, value);
                   });
  ServerManager* thread = ServerManager::Instance();
  states->ConnectConnectionThread(thread);
  ASSERT_TRUE(thread->Start());
  const std::pair<int, int> layout_ready{vell::StateMachine::Layout, 2};
  EXPECT_TRUE(ClassroomFixture::WaitFor([&] {
    return states->GetState(vell::StateMachine::Connection) == 4 &&
           std::find(changes.begin(), changes.end(), layout_ready) != changes.end();
  }));
  ASSERT_TRUE(thread->wait(30000));
  SignalRecorder::Deliver();
  EXPECT_EQ(states->GetState(vell::StateMachine::Gesture), 2);
  // The seat layout answers the facade's Connected on threads of its own, so its layout is
  // not ordered against starGetLayout; the connection's steps come in their order.
  std::vector<std::pair<int, int>> connection_steps;
  for (const auto& change : changes) {
    if (change.first != vell::StateMachine::Layout)
      connection_steps.push_back(change);
  }
  EXPECT_EQ(connection_steps, (std::vector<std::pair<int, int>>{{1, 2}, {1, 4}, {0, 2}}));
  EXPECT_NE(
      std::find(changes.begin(), changes.end(), std::pair<int, int>{vell::StateMachine::Layout, 1}),
      changes.end());
}

}  // namespace
}  // namespace vell_test

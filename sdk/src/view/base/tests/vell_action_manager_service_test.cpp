// The view controller with the application object started (standalone) against the simulator
// on the fixed port: the managers' start order, the first layout's patrol video, device-mode
// changes and their failures, a layout that never comes, the hidden main window, and the
// once-per-process shut-down. One process per case (one QApplication and one start each).
#include "view/base/vell_action_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/at_exit_manager.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "tests/application_test_util.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/server_manager.h"
#include "view/base/set_device_mode_task.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/z_ui_data_manager.h"

namespace vell {
namespace {

using vell_test::EntriesOf;
using vell_test::SimJournalEntry;

constexpr int64_t kEcoIdleTicks = 27000000000;
constexpr char kColorAndSpacing[] = "row_space=8, col_space=8, bgd_color=1781855";

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ends the process when the scope it guards (run on the calling thread, here the Qt main
// thread, where the shut-down belongs) has not finished within `limit`: a hang guard.
class MainThreadHangGuard {
 public:
  MainThreadHangGuard(const char* what, std::chrono::milliseconds limit)
      : watcher_([this, what, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hang guard: %s did not finish within %lld ms\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~MainThreadHangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;
};

std::vector<std::string> Methods(const std::vector<SimJournalEntry>& entries, int64_t from = 0) {
  std::vector<std::string> methods;
  for (const SimJournalEntry& entry : entries) {
    if (entry.seq >= from)
      methods.push_back(entry.method);
  }
  return methods;
}

// The simulator on 7749, the library's own QApplication and application object started in
// standalone mode, then the view controller a case makes.
class ViewControllerTest : public testing::Test {
 protected:
  void StartWith(const char* scenario) {
    vell_test::PilotSimProcess::Options options;
    options.fixed_port = true;
    options.scenario_json = scenario;
    sim_ = std::make_unique<vell_test::PilotSimProcess>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static vell_test::HostArguments arguments = vell_test::MakeArguments({"--standalone"});
    app_ =
        std::make_unique<Application>(arguments.argc, arguments.argv, "PEnDrakel", "vell.ui", true);
    ASSERT_TRUE(app_->Init(QString::fromStdString(vell_test::BinDir() + "/pilot"), kEcoIdleTicks));
    QObject::connect(UIConfig::Instance(), &UIConfig::DeviceModeChanged, &receiver_,
                     [this](pilot::DeviceMode mode) { mode_changes_.push_back(mode); });
  }

  // Makes the controller and waits until the first layout started the patrol video.
  void MakeController() {
    controller_ = std::make_unique<VellActionManager>(nullptr, QRect(10, 20, 640, 480));
    ASSERT_TRUE(WaitFor([this] { return PatrolStarts() >= 1; }));
  }

  size_t PatrolStarts() { return EntriesOf(sim_->Journal(), "StartPatrolLive").size(); }
  int64_t NextSeq() {
    const auto entries = sim_->Journal();
    return entries.empty() ? 0 : entries.back().seq + 1;
  }

  void TearDown() override {
    controller_.reset();
    app_.reset();
    if (sim_)
      sim_->Stop();
  }

  AtExitManager exit_manager_;
  vell_test::ScopedLogCapture log_;
  std::unique_ptr<vell_test::PilotSimProcess> sim_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<VellActionManager> controller_;
  QObject receiver_;
  std::vector<pilot::DeviceMode> mode_changes_;
};

TEST_F(ViewControllerTest, StartsTheManagersInOrderAndThePatrolVideoAtTheFirstLayout) {
  std::vector<std::string> steps;
  VellActionManager::SetStartProbe([&](const std::string& step) { steps.push_back(step); });
  StartWith(R"({"seats": 4})");
  MakeController();
  VellActionManager::SetStartProbe(nullptr);
  EXPECT_EQ(steps,
            (std::vector<std::string>{
                "RequestManager", "DocumentResourceManager", "CaptureDocumentManager",
                "DocumentDataCenter", "ItemLayoutManager", "StateMachine", "ServerManager",
                "CaptureTaskIDManager", "UIModel", "ZUIDataManager", "device control thread"}));
  EXPECT_EQ(VellActionManager::Instance(), controller_.get());
  const auto starts = EntriesOf(sim_->Journal(), "StartPatrolLive");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].request.find(kColorAndSpacing), std::string::npos) << starts[0].request;
  // Desk mode: the desk frames run (a second Start is refused), the per-seat crops do not.
  EXPECT_FALSE(DeskVideoFrameManager::Instance()->Start());
  EXPECT_TRUE(ItemVideoFrameManager::Instance()->Start());
  ItemVideoFrameManager::Instance()->Stop();
  EXPECT_EQ(log_.Count("start run device control tasks loop"), 1u);
  EXPECT_EQ(StateMachine::Instance()->GetState(StateMachine::Connection), 4);
  EXPECT_TRUE(ZUIDataManager::Instance()->connected.load());
}

TEST_F(ViewControllerTest, InFolderModeTheFirstLayoutStartsThePerSeatCrops) {
  StartWith(R"({"seats": 4, "device_mode": 1})");
  MakeController();
  EXPECT_FALSE(ItemVideoFrameManager::Instance()->Start());
  EXPECT_TRUE(DeskVideoFrameManager::Instance()->Start());
  DeskVideoFrameManager::Instance()->Stop();
}

TEST_F(ViewControllerTest, ADeviceModeChangeRunsItsStepsInOrder) {
  StartWith(R"({"seats": 4})");
  MakeController();
  StateMachine* states = StateMachine::Instance();
  ASSERT_TRUE(WaitFor([&] { return states->GetState(StateMachine::Layout) == 2; }));
  mode_changes_.clear();
  std::vector<int> layout_states;
  QObject context;
  QObject::connect(states, &StateMachine::StateChanged, &context,
                   [&](StateMachine::StateKey key, int value) {
                     if (key == StateMachine::Layout)
                       layout_states.push_back(value);
                   });
  const int64_t from = NextSeq();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeFolder));
  ASSERT_TRUE(WaitFor([&] { return log_.Count("set device mode to 1 success") == 1; }));
  std::vector<std::string> methods;
  // The client's own layout polls run beside the change (a desk-layout poll already on its
  // way when the mode changes lands after it; the folder layout may be asked more than once
  // before it has seats), so the change's own calls are compared, repeats folded.
  for (const std::string& method : Methods(sim_->Journal(), from)) {
    if ((method == "StopPatrolLive" || method == "SetDeviceMode" ||
         method == "GetFolderLayout" || method == "StartPatrolLive") &&
        (methods.empty() || methods.back() != method))
      methods.push_back(method);
  }
  ASSERT_GE(methods.size(), 4u) << testing::PrintToString(Methods(sim_->Journal(), from));
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 4),
            (std::vector<std::string>{"StopPatrolLive", "SetDeviceMode", "GetFolderLayout",
                                      "StartPatrolLive"}));
  WaitFor([] { return false; }, 100);
  // Bit 0x2 of key 2 went with the old layout.
  ASSERT_FALSE(layout_states.empty());
  EXPECT_EQ(layout_states.front(), 0);
  EXPECT_EQ(mode_changes_, std::vector<pilot::DeviceMode>{pilot::kDeviceModeFolder});
  EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(), pilot::kDeviceModeFolder);
  // The device-mode handler switched the video source.
  EXPECT_TRUE(DeskVideoFrameManager::Instance()->Start());
  EXPECT_FALSE(ItemVideoFrameManager::Instance()->Start());

  // A second change runs after its own layout.
  const int64_t second = NextSeq();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeDesk));
  ASSERT_TRUE(WaitFor([&] { return log_.Count("set device mode to 0 success") == 1; }));
  const auto after = Methods(sim_->Journal(), second);
  const auto desk_layout = std::find(after.begin(), after.end(), "GetDeskLayout");
  const auto restart = std::find(after.begin(), after.end(), "StartPatrolLive");
  EXPECT_NE(desk_layout, after.end());
  EXPECT_LT(desk_layout, restart);
}

TEST_F(ViewControllerTest, AnInvalidModeIsRefusedAndSendsNothing) {
  StartWith(R"({"seats": 4})");
  MakeController();
  const int64_t from = NextSeq();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeUnknown));
  ASSERT_TRUE(WaitFor([&] { return log_.Count("invalid device mode") == 1; }));
  // A task behind it has run once the controller's queue got that far.
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeUnknown));
  ASSERT_TRUE(WaitFor([&] { return log_.Count("invalid device mode") == 2; }));
  const auto methods = Methods(sim_->Journal(), from);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "StopPatrolLive"), 0);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "SetDeviceMode"), 0);
}

TEST_F(ViewControllerTest, TheHiddenMainWindowIsAnnouncedAndFlagged) {
  StartWith(R"({"seats": 2})");
  MakeController();
  int created = 0;
  QObject context;
  QObject::connect(controller_.get(), &VellActionManager::MainWindowCreated, &context,
                   [&] { ++created; });
  controller_->ShowMainWindow(true);
  controller_->ShowMainWindow(true);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(StateMachine::Instance()->GetState(StateMachine::View) & 0x9, 0x9);
  EXPECT_EQ(controller_->geometry(), QRect(10, 20, 640, 480));
}

// OnExit and then the destructor: the shut-down runs once, the connection thread before the
// facade, the device-control thread after it.
TEST_F(ViewControllerTest, ShutDownRunsOnceInItsOrder) {
  StartWith(R"({"seats": 2})");
  MakeController();
  ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), "OnExit"));
  EXPECT_TRUE(VellActionManager::Exited());
  EXPECT_EQ(vell_app::ZAppInterface::Instance(), nullptr);
  EXPECT_FALSE(ServerManager::Instance()->isRunning());
  EXPECT_EQ(log_.Count("end run device control tasks loop"), 1u);
  const auto methods = Methods(sim_->Journal());
  EXPECT_NE(std::find(methods.begin(), methods.end(), "Logout"), methods.end());
  controller_.reset();
  EXPECT_EQ(VellActionManager::Instance(), nullptr);
  EXPECT_EQ(log_.Count("end run device control tasks loop"), 1u);
}

// Run from inside the application's event loop, the shut-down ends that loop: it asks the
// application to quit. (An attempt still held at the shut-down ends before the facade and its
// Logout go: the case below.)
TEST_F(ViewControllerTest, ShutDownInTheEventLoopEndsTheLoop) {
  StartWith(R"({"seats": 2})");
  MakeController();
  QObject context;
  const int64_t from = NextSeq();
  bool loop_ended_by_quit = true;
  QTimer::singleShot(0, controller_.get(),
                     [this] { QMetaObject::invokeMethod(controller_.get(), "OnExit"); });
  // A hang guard: this ends the loop too, and says the shut-down did not.
  QTimer::singleShot(30000, &context, [&] {
    loop_ended_by_quit = false;
    QCoreApplication::exit(1);
  });
  {
    MainThreadHangGuard guard("the event loop", std::chrono::seconds(60));
    EXPECT_EQ(QCoreApplication::exec(), 0);
  }
  EXPECT_TRUE(loop_ended_by_quit);
  EXPECT_TRUE(VellActionManager::Exited());
  EXPECT_FALSE(ServerManager::Instance()->isRunning());
  const auto methods = Methods(sim_->Journal(), from);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "Logout"), 1);
  EXPECT_EQ(log_.Count("end run device control tasks loop"), 1u);
}

// A connection attempt held at Login when the shut-down begins ends (at the client's receive
// time-out) before the facade is destroyed: the facade still exists when the attempt reports.
TEST_F(ViewControllerTest, AHeldAttemptEndsBeforeTheFacadeGoes) {
  StartWith(R"({"seats": 2})");
  ASSERT_TRUE(sim_->Do("hang Login"));
  std::atomic<int> attempts_ended{0};
  std::atomic<int> ended_without_facade{0};
  QObject context;
  QObject::connect(
      vell_app::ZAppInterface::Instance(), &vell_app::ZAppInterface::Connected, &context,
      [&](pilot::Error) {
        ++attempts_ended;
        if (!vell_app::ZAppInterface::Instance())
          ++ended_without_facade;
      },
      Qt::DirectConnection);
  controller_ = std::make_unique<VellActionManager>(nullptr, QRect());
  ASSERT_TRUE(sim_->WaitForJournal(
      [](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(entries, "Login").empty();
      },
      30000));
  // The client's 10 s receive time-out, and a generous margin.
  {
    MainThreadHangGuard guard("the shut-down during a held Login",
                              std::chrono::milliseconds(40000));
    controller_.reset();
  }
  EXPECT_EQ(attempts_ended.load(), 1);
  EXPECT_EQ(ended_without_facade.load(), 0);
  EXPECT_EQ(vell_app::ZAppInterface::Instance(), nullptr);
  ASSERT_TRUE(sim_->Do("release Login"));
}

// A refused facade call ends the task where it happened, with its ERROR line.
struct FailureCase {
  const char* name;
  const char* method;  // the service method whose reply is refused
  const char* line;
  bool mode_changes;
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.name;
}

class ViewControllerFailureTest : public ViewControllerTest,
                                  public testing::WithParamInterface<FailureCase> {};

TEST_P(ViewControllerFailureTest, EndsTheTaskAndLogsTheError) {
  const FailureCase& failure = GetParam();
  StartWith(R"({"seats": 4})");
  MakeController();
  ASSERT_TRUE(WaitFor([] { return ItemLayoutManager::Instance()->IsLayouted(); }));
  ASSERT_TRUE(sim_->Do(std::string("status ") + failure.method + " 2"));
  mode_changes_.clear();
  const int64_t from = NextSeq();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeFolder));
  ASSERT_TRUE(WaitFor([&] { return log_.Count(failure.line) == 1; }));
  // The task ended: one behind it runs at once.
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeUnknown));
  ASSERT_TRUE(WaitFor([&] { return log_.Count("invalid device mode") == 1; }));
  const auto lines = log_.Matching(failure.line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, LOG_ERROR);
  const std::string message = vell_test::MessageOf(lines[0].text);
  const std::string code = message.substr(message.find(failure.line) + strlen(failure.line));
  EXPECT_FALSE(code.empty());
  EXPECT_NE(code, "0");
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << message;
  EXPECT_EQ(log_.Count("set device mode to 1 success"), 0u);
  EXPECT_EQ(UIConfig::Instance()->GetDeviceMode(),
            failure.mode_changes ? pilot::kDeviceModeFolder : pilot::kDeviceModeDesk);
  EXPECT_EQ(mode_changes_.size(), failure.mode_changes ? 1u : 0u);
  const auto methods = Methods(sim_->Journal(), from);
  const bool mode_sent =
      std::find(methods.begin(), methods.end(), "SetDeviceMode") != methods.end();
  EXPECT_EQ(mode_sent, std::string(failure.method) != "StopPatrolLive");
  if (!failure.mode_changes) {
    EXPECT_TRUE(ItemLayoutManager::Instance()->IsLayouted()) << "the layout is kept";
  }
}

INSTANTIATE_TEST_SUITE_P(Steps,
                         ViewControllerFailureTest,
                         testing::Values(FailureCase{"StopPatrolLive", "StopPatrolLive",
                                                     "failed to stop patrol live, error: ", false},
                                         FailureCase{"SetDeviceMode", "SetDeviceMode",
                                                     "failed to set device mode, error: ", false},
                                         FailureCase{"StartPatrolLive", "StartPatrolLive",
                                                     "failed to start patrol live, error: ", true}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A layout that never comes: the wait ends at its bound with an ERROR line and the patrol
// video is started all the same; the next change still runs.
TEST_F(ViewControllerTest, ALayoutThatNeverComesEndsTheWaitAtItsBound) {
  StartWith(R"({"seats": 4, "device_mode": 1})");
  MakeController();
  ASSERT_TRUE(sim_->Do("status GetDeskLayout 2"));
  const size_t starts = PatrolStarts();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeDesk));
  ASSERT_TRUE(WaitFor([&] { return PatrolStarts() > starts; }, 60000));
  EXPECT_GE(std::chrono::steady_clock::now() - asked,
            std::chrono::milliseconds(SetDeviceModeTask::kLayoutWaitMs));
  const auto bound = log_.Matching("no layout arrived within");
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].severity, LOG_ERROR);
  ASSERT_TRUE(sim_->Do("status GetDeskLayout clear"));
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeFolder));
  EXPECT_TRUE(WaitFor([&] { return log_.Count("set device mode to 1 success") == 1; }));
  std::string lines;
  for (const auto& line : log_.Lines())
    lines += line.text + "\n";
  EXPECT_EQ(log_.Count("no layout arrived within"), 1u) << lines;
}

// A task waiting for that layout when the shut-down begins ends at the exiting flag: no
// bound's ERROR line, no patrol start after the facade went.
TEST_F(ViewControllerTest, AWaitingTaskEndsAtTheShutDown) {
  StartWith(R"({"seats": 4, "device_mode": 1})");
  MakeController();
  ASSERT_TRUE(sim_->Do("status GetDeskLayout 2"));
  const size_t starts = PatrolStarts();
  ASSERT_TRUE(controller_->SetDeviceMode(pilot::kDeviceModeDesk));
  ASSERT_TRUE(sim_->WaitForJournal(
      [](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(entries, "SetDeviceMode").empty();
      },
      30000));
  WaitFor([] { return false; }, 300);
  {
    MainThreadHangGuard guard("the shut-down with a waiting task",
                              std::chrono::milliseconds(60000));
    controller_.reset();
  }
  EXPECT_EQ(log_.Count("end run device control tasks loop"), 1u);
  EXPECT_EQ(log_.Count("no layout arrived within"), 0u);
  EXPECT_EQ(log_.Count("failed to start patrol live"), 0u);
  EXPECT_EQ(PatrolStarts(), starts);
}

}  // namespace
}  // namespace vell

// The app-base facade over the device service client, against the simulator the facade
// starts itself (<bin>/pilot/pilot.exe on port 7749): start and its failures, Connect and
// the fusion setting, every forwarder on the wire, a capture with its real document, the
// client's codes as the facade passes them on, and Destroy while another thread calls.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/at_exit_manager.h"
#include "base/version_manager.h"
#include "client/ZClientManager.h"
#include "notify_center.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "support/test_isolation.h"
#include "vell/client_id.h"

namespace vell_app {
namespace {

using vell_test::EntriesOf;
using vell_test::PilotSimProcess;
using vell_test::SimJournalEntry;

constexpr char kHost[] = "127.0.0.1";
constexpr uint16_t kPort = 7749;
constexpr int32_t kTimeoutMs = 3000;
// The value exceeds the 32-bit range (27000000000 against 2147483647), so the constant must stay
// int64_t.
constexpr int64_t kEcoIdleTicks = 27000000000;
constexpr auto kHangGuard = std::chrono::seconds(30);

// Four seats in one row, so the tests expect four layout items and four devices. The timings make
// a capture take a while, and the capture test needs that time to have its second order refused
// while the first is still running.
constexpr char kDeskScenario[] = R"({"seats": 4, "grid": {"rows": 1, "columns": 4},
    "device_mode": 0, "timings": {"queue_ms": 600, "capture_ms": 300}})";
// The tests connect to this scenario with kDeviceModeFolder. In this mode the client accepts the
// fusion settings, so a SetLayoutConfig call can show up in the simulator's journal.
constexpr char kFolderScenario[] = R"({"seats": 4, "device_mode": 1})";
constexpr char kDorvDeskScenario[] = R"({"seats": 4, "device_mode": 2})";

std::string ServiceFolder() {
  return vell_test::BinDir() + "/pilot";
}

// Must run before the facade's Initialize: the service is started as a child process and finds the
// scenario through the environment it inherits. The temporary stream closes at the end of its
// statement, so the file is complete before the variable names it. Each call overwrites the same
// file and the same variable.
void UseScenario(const std::string& json) {
  const std::string path = vell_test::IsolationRoot() + "/scenario.json";
  std::ofstream(path) << json;
  setenv("PENDRAKEL_VELL_SIM_SCENARIO", path.c_str(), 1);
}

// Polls `done` every 20 ms for at most `timeout_ms` (a hang guard, not a speed bound).
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so one that already holds returns at once without
  // a sleep. It runs on the calling thread. A condition that locks a mutex therefore deadlocks if
  // the caller already holds that mutex.
  while (!done()) {
    // The deadline is looked at only between two calls of the condition, so a condition that
    // itself blocks is not bounded here. Tests that suspect a blocking call use std::async with
    // kHangGuard instead.
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Builds one task for each item, in the given order, with a task id made of both parts: prefix
// "t1" and item "desk-01" give "t1-desk-01". The capture test looks for that id in the request,
// the document and the page id. No items give an empty list.
std::vector<pilot::CaptureDocumentTask> Tasks(const std::string& prefix,
                                              const std::vector<std::string>& items) {
  std::vector<pilot::CaptureDocumentTask> tasks;
  for (const std::string& item : items) {
    pilot::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = prefix + "-" + item;
    tasks.push_back(task);
  }
  return tasks;
}

// The lines a test's own sink receives.
struct SinkLines {
  // The sink is handed over as a plain function pointer and can't capture anything, so its state
  // lives in function statics, built on first use. Lines may come from several threads, hence the
  // lock around every access to the list.
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Nothing empties this list. A second test in the same process that counts lines would also see
  // those of the first.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(const std::string& line, int&) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(line);
  }
  // Uses regex_match, not regex_search: a pattern has to cover the whole line, from the bracketed
  // prefix to the last character of the message.
  static std::vector<std::string> Matching(const std::regex& pattern) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (std::regex_match(line, pattern))
        found.push_back(line);
    }
    return found;
  }
};

// Each test gets its own facade, log capture and control socket. TearDown destroys the facade
// while the log capture and the simulator handle still exist, because members are destroyed only
// after it. It also runs after a test that has already called Destroy, so Destroy has to accept
// repeated calls.
class FacadeServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { ZAppInterface::Destroy(); }

  // The order is fixed: the scenario first, since the service started by Initialize reads it, then
  // Create, since Instance has nothing to return before it. A failing ASSERT leaves only this
  // helper, not the test that called it.
  void StartFacade(const char* scenario) {
    UseScenario(scenario);
    ASSERT_TRUE(ZAppInterface::Create());
    app_ = ZAppInterface::Instance();
    ASSERT_NE(app_, nullptr);
    ASSERT_EQ(app_->Initialize(ServiceFolder(), false, ""), 0);
  }

  // Connects as the connection thread does: the version manager's version and caller
  // information, the mode the test asks for.
  pilot::Error ConnectNow(pilot::DeviceMode mode = pilot::kDeviceModeDesk,
                          pilot::ServerInfo* info = nullptr,
                          uint16_t port = kPort,
                          int32_t min_width = 120,
                          int32_t min_height = 85) {
    // Init comes before the caller information is read here and before ConnectWith reads the
    // version. A test that calls ConnectWith directly has to call Init itself first.
    vell::VersionManager* version = vell::VersionManager::Instance();
    version->Init();
    return ConnectWith(version->GetCallerInfo(), mode, info, port, min_width, min_height);
  }
  pilot::Error ConnectWith(const std::string& caller_info,
                           pilot::DeviceMode mode = pilot::kDeviceModeDesk,
                           pilot::ServerInfo* info = nullptr,
                           uint16_t port = kPort,
                           int32_t min_width = 120,
                           int32_t min_height = 85) {
    // The version always comes from the version manager, while the caller information is the
    // caller's choice, so a test can spoil one and keep the other right.
    const vell::VersionManager::Version v = vell::VersionManager::Instance()->GetVersion();
    return app_->Connect(mode, {v.major, v.minor, v.patch}, caller_info, min_width, min_height,
                         kHost, port, info, kTimeoutMs, kEcoIdleTicks);
  }

  // Fetches the journal afresh and keeps the entries of one method. Entries pile up over a test,
  // so a test that checks a single call in a series compares the count before and after it.
  std::vector<SimJournalEntry> Calls(const std::string& method) {
    return EntriesOf(sim_.Journal(), method);
  }

  // Declared first so that it is destroyed last, after the log capture and the simulator handle.
  vell::AtExitManager exit_manager_;
  vell_test::ScopedLogCapture capture_;
  ZAppInterface* app_ = nullptr;
  PilotSimProcess sim_;  // the control socket of the copy the facade starts
};

// Three callers are refused and a fourth is accepted on the same client, which also shows that a
// refused login does not spoil the next attempt. The last refused text has the right id and the
// right name and differs from the one before it in key order, so correct values alone are not
// enough for the service.
TEST_F(FacadeServiceTest, LoginCarriesTheVersionAndACallerInformationTheServiceChecks) {
  StartFacade(kDeskScenario);
  ASSERT_TRUE(sim_.Do("login client-id check"));
  vell::VersionManager::Instance()->Init();
  std::string upper = vell::kClientId;
  // The cast to unsigned char is required: toupper is undefined for negative values other than
  // EOF, and plain char may be signed.
  for (char& c : upper)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const std::string& other :
       {std::string("{}"), std::string(R"({"appName":"libVell","clientId":")") + upper + "\"}",
        std::string(R"({"clientId":")") + vell::kClientId + R"(","appName":"libVell"})"}) {
    EXPECT_EQ(ConnectWith(other), pilot::kErrorLoginRefused) << other;
  }
  pilot::ServerInfo info;
  ASSERT_EQ(ConnectNow(pilot::kDeviceModeDesk, &info), pilot::kErrorOk);
  EXPECT_EQ(info.device_mode, pilot::kDeviceModeDesk);
  const std::vector<SimJournalEntry> logins = Calls("Login");
  // Three refused logins and one accepted: the journal records refused calls too.
  ASSERT_EQ(logins.size(), 4u);
  // The journal masks the caller information as ****, so its content can't be compared here. That
  // is why the simulator is told to check it at login.
  EXPECT_NE(logins.back().request.find(
                "client_version=VersionData(major=0, minor=9, revision=1774), client_data=****"),
            std::string::npos)
      << logins.back().request;
}

TEST_F(FacadeServiceTest, SecondInitializeReturnsSixAndLeavesTheClientAlone) {
  StartFacade(kDeskScenario);
  std::vector<std::string> info;
  // Taken before the repeated starts and compared afterwards. A restarted service would answer
  // with different information.
  ASSERT_EQ(sim_.Command("info", &info), "ok");
  pilot::Pilot* client = pilot::Pilot::GetInstance();
  EXPECT_EQ(app_->Initialize(ServiceFolder(), false, ""), pilot::kErrorAlreadyInitialized);
  // Other arguments, even an empty folder, give the same code: the check for a running client
  // comes before any use of the arguments.
  EXPECT_EQ(app_->Initialize("", true, ""), pilot::kErrorAlreadyInitialized);
  // The client's own answer to a second start.
  EXPECT_EQ(client->Initialize(ServiceFolder(), false, ""), pilot::kErrorAlreadyInitialized);
  std::vector<std::string> info_after;
  ASSERT_EQ(sim_.Command("info", &info_after), "ok");
  EXPECT_EQ(info_after, info) << "the same service process";
  EXPECT_EQ(pilot::Pilot::GetInstance(), client);
  EXPECT_EQ(ConnectNow(), pilot::kErrorOk);
}

// Does not use StartFacade, which asserts that Initialize returns 0. The exit variable has to be
// set before Initialize so that the service process inherits it.
TEST_F(FacadeServiceTest, FailingStartReturnsItsCodeRemovesTheTableAndDestroysTheClient) {
  UseScenario(kDeskScenario);
  setenv("PENDRAKEL_VELL_SIM_EXIT_AT_START", "3", 1);
  ASSERT_TRUE(ZAppInterface::Create());
  app_ = ZAppInterface::Instance();
  // Runs on another thread so that a start that waits forever for a dead service shows up as a
  // failed assertion at the hang guard.
  auto started = std::async(std::launch::async,
                            [this] { return app_->Initialize(ServiceFolder(), false, ""); });
  ASSERT_EQ(started.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(started.get(), pilot::kErrorStartFailed);
  EXPECT_EQ(capture_.Count("call pilot Initialize failed"), 1u);
  // The variable belongs to the whole test process. If it stayed set, the service of every later
  // test would exit at start as well.
  unsetenv("PENDRAKEL_VELL_SIM_EXIT_AT_START");

  // The table is gone from the client's hub: an event reaches no handler.
  int layouts = 0;
  QObject::connect(app_, &ZAppInterface::sigLayoutChanged, [&] { ++layouts; });
  // Calls the hub directly, as the client would for a layout event. With the handler table still
  // registered, the counter would rise to 1.
  pilot::ZNotifyCenter::Instance()->OnLayoutChanged(nullptr);
  EXPECT_EQ(layouts, 0);
  // The client is gone: destroying it again only warns.
  pilot::Pilot::DestroyInstance();
  EXPECT_EQ(capture_.Count("pilot is already in destroying"), 1u);

  pilot::Layout layout;
  EXPECT_EQ(app_->GetLayout(pilot::LayoutParam(), &layout), pilot::kErrorNotConnected);
  EXPECT_EQ(ConnectNow(), pilot::kErrorNotConnected);
  // A client made now could never be destroyed: none is made.
  EXPECT_EQ(app_->Initialize(ServiceFolder(), false, ""), pilot::kErrorThreadFailed);
}

// No Initialize is called, so the facade has no client. The test starts a simulator of its own:
// the empty journal at the end then means that the calls were held back, not that no service was
// there.
TEST(FacadeWithoutClientTest, ConnectAndEveryForwarderReturnThreeAndCallNothing) {
  PilotSimProcess::Options options;
  options.fixed_port = true;
  PilotSimProcess sim(options);
  ASSERT_TRUE(sim.Start());
  vell::AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  ASSERT_TRUE(ZAppInterface::Create());
  ZAppInterface* app = ZAppInterface::Instance();
  int connected = 0;
  QObject::connect(app, &ZAppInterface::Connected, [&](pilot::Error) { ++connected; });

  // Marker values for the output arguments. If a refused call wrote to them, "kept" or -5 would be
  // gone.
  std::string url = "kept";
  pilot::Layout layout;
  layout.width = -5;
  bool started = false;
  // The call returns int so that one table can hold them all. CaptureDocuments returns a
  // structure, so its case picks out the error field.
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"Connect",
       [&] {
         return app->Connect(pilot::kDeviceModeDesk, {0, 9, 1774}, "{}", 120, 85, kHost, kPort,
                             nullptr, kTimeoutMs, kEcoIdleTicks);
       }},
      {"SetDeviceMode", [&] { return app->SetDeviceMode(pilot::kDeviceModeFolder); }},
      {"GetLayout", [&] { return app->GetLayout(pilot::LayoutParam(), &layout); }},
      {"CaptureDocuments",
       [&] {
         return app->CaptureDocuments("c", Tasks("t", {"desk-01"}), 1, [&] { started = true; })
             .error;
       }},
      {"StopCaptureAll", [&] { return app->StopCaptureAll(); }},
      {"StartPatrolLive", [&] { return app->StartPatrolLive(1, 2, 3); }},
      {"StopPatrolLive", [&] { return app->StopPatrolLive(); }},
      {"StartItemLive", [&] { return app->StartItemLive("desk-01", &url); }},
      {"StopItemLive", [&] { return app->StopItemLive("desk-01"); }},
      {"SetItemLiveConfig",
       [&] {
         return app->SetItemLiveConfig("desk-01", {1, 2.0});
       }},
      {"AdjustDeviceAimTargetPosition",
       [&] { return app->AdjustDeviceAimTargetPosition("desk-01", 1, 1); }},
      {"SetFusionObjectZoomRate", [&] { return app->SetFusionObjectZoomRate(1.5); }},
      {"SetFusionSize", [&] { return app->SetFusionSize(4, 3); }},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.call(), pilot::kErrorNotConnected) << c.name;
  // Without a client, Connect returns before it signals. A connect that reaches the client and
  // fails does signal, as FailedConnectIsSignalledOnTheCallingThreadWithoutAFusionCall checks.
  EXPECT_EQ(connected, 0);
  EXPECT_FALSE(started);
  EXPECT_EQ(url, "kept");
  EXPECT_EQ(layout.width, -5);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_TRUE(sim.Journal().empty()) << "nothing reached the service";
  // There is no fixture here, so the test has to destroy the facade itself, while the exit manager
  // and the log capture are still alive.
  ZAppInterface::Destroy();
}

// In desk mode the client refuses the minimum object size that Connect passes on. The refusal is
// only logged: Connect still returns kErrorOk and signals it.
TEST_F(FacadeServiceTest, DeskConnectLogsTheFusionRefusalAndEveryLineReachesTheSink) {
  StartFacade(kDeskScenario);
  ZAppInterface::SetLogSink(&SinkLines::Sink);
  EXPECT_EQ(ZAppInterface::GetLogSink(), &SinkLines::Sink);
  std::vector<std::pair<pilot::Error, std::thread::id>> connected;
  // Connected without a context object, so Qt runs the lambda directly on the emitting thread.
  // That makes the recorded thread id the id of the thread that called Connect.
  QObject::connect(app_, &ZAppInterface::Connected, [&](pilot::Error error) {
    connected.emplace_back(error, std::this_thread::get_id());
  });

  pilot::Error result = pilot::kErrorUnknown;
  std::thread connector([&] { result = ConnectNow(); });
  const std::thread::id connector_id = connector.get_id();
  // The join orders the other thread's writes before the reads below, so result and connected need
  // no lock.
  connector.join();
  EXPECT_EQ(result, pilot::kErrorOk);
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].first, pilot::kErrorOk);
  EXPECT_EQ(connected[0].second, connector_id);

  // The facade's line and the client's, each with the library's prefix.
  const std::string prefix = R"(\[\d+:\d{4}/\d{6}:)";
  // Matches a line such as "[12:0105/093000:ERROR:ZAppInterface.cpp(88)]
  // SetFusionMinimumObjectSize failed with error 16". The line number is left open, so edits to
  // the source file don't break the test.
  EXPECT_EQ(SinkLines::Matching(std::regex(prefix + R"(ERROR:ZAppInterface\.cpp\(\d+\)\] )"
                                                    "SetFusionMinimumObjectSize failed with "
                                                    "error 16"))
                .size(),
            1u);
  EXPECT_EQ(SinkLines::Matching(std::regex(prefix + R"(INFO:pilot\.cpp\(\d+\)\] )"
                                                    "All connection connected"))
                .size(),
            1u);
  // The client refused the setting itself: nothing went to the service.
  EXPECT_TRUE(Calls("SetLayoutConfig").empty());
}

// Counterpart of the desk test: Connect sends the setting itself, exactly once. The 120 by 85 are
// the defaults of ConnectNow.
TEST_F(FacadeServiceTest, FolderConnectSendsTheMinimumObjectSize) {
  StartFacade(kFolderScenario);
  ASSERT_EQ(ConnectNow(pilot::kDeviceModeFolder), pilot::kErrorOk);
  const std::vector<SimJournalEntry> settings = Calls("SetLayoutConfig");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_NE(settings[0].request.find("minimum_object_size=Size(width=120, height=85)"),
            std::string::npos)
      << settings[0].request;
  EXPECT_EQ(capture_.Count("SetFusionMinimumObjectSize failed"), 0u);
}

TEST_F(FacadeServiceTest, FailedConnectIsSignalledOnTheCallingThreadWithoutAFusionCall) {
  // Folder mode matters here: a successful connect in it would send the minimum object size, so
  // the absence of SetLayoutConfig shows that a failed one stops before that step.
  StartFacade(kFolderScenario);
  std::vector<std::pair<pilot::Error, std::thread::id>> connected;
  QObject::connect(app_, &ZAppInterface::Connected, [&](pilot::Error error) {
    connected.emplace_back(error, std::this_thread::get_id());
  });
  struct Case {
    const char* fault;  // null: none
    uint16_t port;
    pilot::Error expected;
  };
  // The first case reaches the service and is turned away at login. The second goes to port 1,
  // where no service listens, and needs no fault in the simulator.
  const Case cases[] = {
      {"login credentials", kPort, pilot::kErrorLoginRefused},
      {nullptr, 1, pilot::kErrorConnectionFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.fault) {
      ASSERT_TRUE(sim_.Do(c.fault));
    }
    // Drops the signal of the previous case, so the size check of 1 counts this connect only.
    connected.clear();
    pilot::Error result = pilot::kErrorOk;
    std::thread connector([&] { result = ConnectNow(pilot::kDeviceModeFolder, nullptr, c.port); });
    const std::thread::id connector_id = connector.get_id();
    connector.join();
    EXPECT_EQ(result, c.expected);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].first, c.expected);
    EXPECT_EQ(connected[0].second, connector_id);
    // Without this the login fault would stay active for whatever follows.
    ASSERT_TRUE(sim_.Do("reset-faults"));
  }
  EXPECT_TRUE(Calls("SetLayoutConfig").empty());
  EXPECT_EQ(capture_.Count("SetFusionMinimumObjectSize failed"), 0u);
}

TEST_F(FacadeServiceTest, DeskLayoutBeforeAnyFetchIsNotConnectedAndNeverWaits) {
  StartFacade(kDeskScenario);
  // No reply can arrive: the facade's call must not wait for one.
  ASSERT_TRUE(sim_.Do("hang GetDeskLayout"));
  ASSERT_EQ(ConnectNow(), pilot::kErrorOk);
  pilot::Layout layout;
  layout.width = -5;
  pilot::LayoutParam param;
  param.row_space = 7;
  // Called on another thread because the reply is held back: a facade that waited for it would
  // miss the hang guard instead of blocking the test.
  auto call = std::async(std::launch::async, [&] { return app_->GetLayout(param, &layout); });
  ASSERT_EQ(call.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(call.get(), pilot::kErrorNotConnected);
  EXPECT_EQ(layout.width, -5);

  ASSERT_TRUE(sim_.Do("release GetDeskLayout"));
  // Once the reply is released, a later poll fills the client's layout and the same call succeeds.
  // The journal then shows row_space=7, so the parameter given to GetLayout also reaches the
  // request to the service.
  ASSERT_TRUE(WaitFor([&] { return app_->GetLayout(param, &layout) == pilot::kErrorOk; }));
  EXPECT_EQ(layout.kind, pilot::kLayoutKindDesk);
  EXPECT_EQ(layout.items.size(), 4u);
  const std::vector<SimJournalEntry> polls = Calls("GetDeskLayout");
  ASSERT_FALSE(polls.empty());
  EXPECT_NE(polls.back().request.find("row_space=7"), std::string::npos) << polls.back().request;
}

// Unlike desk mode, folder mode returns kErrorOk before anything has been fetched. The code alone
// therefore doesn't say that there is a layout: the untouched width of -5 and the kind
// kLayoutKindNone do.
TEST_F(FacadeServiceTest, FolderLayoutBeforeAnyFetchIsHandedOverAndLeavesTheLayoutAlone) {
  StartFacade(kFolderScenario);
  ASSERT_TRUE(sim_.Do("hang GetFolderLayout"));
  ASSERT_EQ(ConnectNow(pilot::kDeviceModeFolder), pilot::kErrorOk);
  pilot::LayoutParam param;
  param.width = 800;
  param.height = 400;
  pilot::Layout layout;
  layout.width = -5;
  auto call = std::async(std::launch::async, [&] { return app_->GetLayout(param, &layout); });
  ASSERT_EQ(call.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(call.get(), pilot::kErrorOk);
  EXPECT_EQ(layout.width, -5);
  EXPECT_EQ(layout.kind, pilot::kLayoutKindNone);

  ASSERT_TRUE(sim_.Do("release GetFolderLayout"));
  // Waits for the kind as well as the code, since kErrorOk is already returned while the layout is
  // still empty.
  ASSERT_TRUE(WaitFor([&] {
    return app_->GetLayout(param, &layout) == pilot::kErrorOk &&
           layout.kind == pilot::kLayoutKindFolder;
  }));
  EXPECT_GT(layout.width, 0);
}

TEST_F(FacadeServiceTest, CaptureRunsThroughTheFacadeToItsDocument) {
  StartFacade(kDeskScenario);
  ASSERT_EQ(ConnectNow(), pilot::kErrorOk);
  std::mutex mutex;
  Documents documents;
  int deliveries = 0;
  std::vector<int> statuses;
  // The signal comes from another thread, and the test runs no event loop. Without
  // Qt::DirectConnection the call would be queued for the thread of app_ and never delivered. The
  // lambda therefore runs on the emitting thread and has to take the mutex.
  QObject::connect(
      app_, &ZAppInterface::sigNewDocument, app_,
      [&](Documents& delivered) {
        std::lock_guard<std::mutex> lock(mutex);
        ++deliveries;
        documents.insert(documents.end(), delivered.begin(), delivered.end());
      },
      Qt::DirectConnection);
  QObject::connect(
      app_, &ZAppInterface::sigDocStatus, app_,
      [&](std::vector<pilot::CaptureStatusData> list) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const pilot::CaptureStatusData& status : list)
          statuses.push_back(status.status);
      },
      Qt::DirectConnection);

  // Refused before the client is asked.
  bool started = false;
  const std::vector<pilot::CaptureDocumentTask> tasks = Tasks("t1", {"desk-01"});
  // Both calls are made while the list is built, before the loop body runs for the first time. One
  // has no tasks, the other a test uid of 0.
  for (const auto& [name, refused] :
       {std::make_pair("no tasks", app_->CaptureDocuments("cap-1", {}, 1, [&] { started = true; })),
        std::make_pair("test uid 0",
                       app_->CaptureDocuments("cap-1", tasks, 0, [&] { started = true; }))}) {
    EXPECT_EQ(refused.error, pilot::kErrorInvalidArgument) << name;
    EXPECT_EQ(refused.capture_id, "") << name;
  }
  EXPECT_FALSE(started);
  EXPECT_TRUE(Calls("CaptureDocuments").empty());

  std::thread::id started_on;
  // The callback stores the thread it runs on, so a callback that came late or on another thread
  // would leave a different id at the comparison.
  const pilot::CaptureDocumentsResult result =
      app_->CaptureDocuments("cap-1", tasks, 1, [&] { started_on = std::this_thread::get_id(); });
  EXPECT_EQ(result.error, pilot::kErrorOk);
  EXPECT_EQ(result.capture_id, "cap-1");
  EXPECT_EQ(started_on, std::this_thread::get_id()) << "before the return, on this thread";
  const std::vector<SimJournalEntry> orders = Calls("CaptureDocuments");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_NE(orders[0].request.find("item_id=desk-01"), std::string::npos);
  EXPECT_NE(orders[0].request.find("task_id=t1-desk-01, capture_id=cap-1"), std::string::npos)
      << orders[0].request;

  // Held back while the first runs.
  const pilot::CaptureDocumentsResult second =
      app_->CaptureDocuments("cap-2", Tasks("t2", {"desk-02"}), 2, {});
  EXPECT_EQ(second.error, pilot::kErrorCaptureInProgress);
  EXPECT_EQ(capture_.Count("there is a capture task in progress"), 1u);

  // The condition locks the mutex for each check, so the test must not hold it yet. It takes the
  // lock only after the wait, to read the results without a delivery changing them.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !documents.empty();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(deliveries, 1);
  ASSERT_EQ(documents.size(), 1u);
  const DocumentData& document = *documents[0];
  EXPECT_EQ(document.item_id, "desk-01");
  EXPECT_EQ(document.task_id, "t1-desk-01");
  EXPECT_EQ(document.capture_id, "cap-1");
  EXPECT_FALSE(document.nested);
  ASSERT_EQ(document.pages.size(), 1u);
  const pilot::SDocumentPage& page = document.pages[0];
  EXPECT_EQ(page.pixel_format, 4);
  EXPECT_EQ(page.width, 840);
  EXPECT_EQ(page.height, 1188);
  ASSERT_GT(page.image_data.size(), 1000u);
  // FF D8 are the two bytes that open every JPEG stream, so the page carries an encoded image and
  // not raw pixels.
  EXPECT_EQ(page.image_data.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(page.page_id, "t1-desk-01-page-1");
  ASSERT_EQ(page.qrcodes.size(), 1u);
  EXPECT_EQ(page.qrcodes[0].text, "1&1&studentId=S001");
  ASSERT_EQ(document.outside_qrcodes.size(), 1u);
  EXPECT_EQ(document.outside_qrcodes[0].text, "studentId=S001");
  EXPECT_EQ(document.outside_qrcodes[0].polygon.size(), 4u);
  EXPECT_FALSE(statuses.empty()) << "the capture's progress came through sigDocStatus";
}

TEST_F(FacadeServiceTest, DevicesAndVideoFramesOfTheServiceBecomeSignals) {
  // Does the steps of StartFacade by hand, because the slots have to be connected between Create
  // and Initialize to miss no early signal.
  UseScenario(kDeskScenario);
  ASSERT_TRUE(ZAppInterface::Create());
  app_ = ZAppInterface::Instance();
  std::mutex mutex;
  std::vector<std::vector<pilot::Device>> device_lists;
  std::vector<QImage> images;
  QObject::connect(
      app_, &ZAppInterface::sigReceivedDevices, app_,
      [&](std::vector<pilot::Device> devices) {
        std::lock_guard<std::mutex> lock(mutex);
        device_lists.push_back(devices);
      },
      Qt::DirectConnection);
  QObject::connect(
      app_, &ZAppInterface::sigVideoImage, app_,
      [&](QImage image) {
        std::lock_guard<std::mutex> lock(mutex);
        // Frames keep coming while the service runs. Three are kept at most, so the list stays
        // small.
        if (images.size() < 3)
          images.push_back(image);
      },
      Qt::DirectConnection);
  ASSERT_EQ(app_->Initialize(ServiceFolder(), false, ""), 0);
  ASSERT_EQ(ConnectNow(), pilot::kErrorOk);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !device_lists.empty() && !images.empty();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(device_lists[0].size(), 4u);
  EXPECT_EQ(device_lists[0][0].id, "device-01");
  EXPECT_EQ(device_lists[0][0].ip, "127.0.0.2");
  EXPECT_EQ(images[0].format(), QImage::Format_RGB32);
  EXPECT_EQ(images[0].size(), QSize(640, 360));
}

// This mode accepts the live calls and the fusion settings in one session, so a single table
// covers them. In plain desk mode the fusion settings are refused by the client.
TEST_F(FacadeServiceTest, ForwardersReachTheServiceWithTheirArguments) {
  StartFacade(kDorvDeskScenario);
  ASSERT_EQ(ConnectNow(pilot::kDeviceModeDorvDesk), pilot::kErrorOk);
  std::string url;
  struct Case {
    const char* name;
    std::function<int()> call;
    const char* method;
    const char* request;  // a part of the request's text form
  };
  // The request text is matched in the simulator's notation: the background colour 0x5F301B
  // appears in decimal as 6238235.
  const Case cases[] = {
      {"SetDeviceMode", [&] { return app_->SetDeviceMode(pilot::kDeviceModeDorvDesk); },
       "SetDeviceMode", "device_mode=DEVICE_MODE_DORV_DESK"},
      {"StartPatrolLive", [&] { return app_->StartPatrolLive(3, 4, 0x5F301B); }, "StartPatrolLive",
       "row_space=3, col_space=4, bgd_color=6238235"},
      {"StopPatrolLive", [&] { return app_->StopPatrolLive(); }, "StopPatrolLive", ""},
      {"StartItemLive", [&] { return app_->StartItemLive("desk-02", &url); }, "StartItemLive",
       "item_id=desk-02"},
      {"StopItemLive", [&] { return app_->StopItemLive("desk-02"); }, "StopItemLive",
       "item_id=desk-02"},
      {"SetItemLiveConfig",
       [&] {
         return app_->SetItemLiveConfig("desk-03", {1, 2.5});
       },
       "SetItemLiveConfig", "types=1, item_id=desk-03, zoom_rate=2.5"},
      {"AdjustDeviceAimTargetPosition",
       [&] { return app_->AdjustDeviceAimTargetPosition("desk-04", 5, -6); },
       "AdjustDeviceAimTargetPosition", "item_id=desk-04, dx=5, dy=-6"},
      {"SetFusionObjectZoomRate", [&] { return app_->SetFusionObjectZoomRate(1.5); },
       "SetLayoutConfig", "folder_zoom_rate=1.5"},
      {"SetFusionSize", [&] { return app_->SetFusionSize(640, 480); }, "SetLayoutConfig",
       "folder_fusion_size=Size(width=640, height=480)"},
      {"StopCaptureAll", [&] { return app_->StopCaptureAll(); }, "StopCaptureAll", ""},
  };
  for (const Case& c : cases) {
    // Counts are relative because the journal keeps earlier calls and two cases share
    // SetLayoutConfig: if the first leaves n entries, the second has to end with n + 1.
    const size_t before = Calls(c.method).size();
    EXPECT_EQ(c.call(), pilot::kErrorOk) << c.name;
    const std::vector<SimJournalEntry> calls = Calls(c.method);
    ASSERT_EQ(calls.size(), before + 1) << c.name;
    EXPECT_NE(calls.back().request.find(c.request), std::string::npos)
        << c.name << ": " << calls.back().request;
  }
  // The address was filled in by the StartItemLive case above. The port is left open, the item has
  // to be the one asked for.
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+/item/desk-02)"))) << url;
}

TEST_F(FacadeServiceTest, ClientCodesPassThroughTheFacadeUnchanged) {
  StartFacade(kDeskScenario);
  // Not connected yet: the client answers 3.
  pilot::Layout layout;
  EXPECT_EQ(app_->GetLayout(pilot::LayoutParam(), &layout), pilot::kErrorNotConnected);
  EXPECT_EQ(app_->SetDeviceMode(pilot::kDeviceModeDesk), pilot::kErrorNotConnected);
  EXPECT_EQ(app_->StopCaptureAll(), pilot::kErrorNotConnected);

  ASSERT_EQ(ConnectNow(), pilot::kErrorOk);
  // Fusion settings need a folder mode.
  EXPECT_EQ(app_->SetFusionSize(640, 480), pilot::kErrorWrongDeviceMode);
  EXPECT_EQ(app_->SetFusionObjectZoomRate(1.5), pilot::kErrorWrongDeviceMode);

  // The session stays while the client's registry lost its connection.
  pilot::ZClientManager::Instance()->RemoveAll();
  // The session check passes, but the connection behind it is gone, so the code is no longer
  // kErrorNotConnected. Each of the two calls logs one line, which gives the two lines counted
  // below.
  EXPECT_EQ(app_->SetDeviceMode(pilot::kDeviceModeFolder), pilot::kErrorInvalidArgument);
  EXPECT_EQ(app_->StopPatrolLive(), pilot::kErrorInvalidArgument);
  const auto lines = capture_.Matching("Failed to get client with id ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, vell::LOG_ERROR);

  // Destroy takes the client down once and without a warning. The explicit DestroyInstance after
  // it finds nothing left and warns, which shows that the facade really destroyed the client.
  ZAppInterface::Destroy();
  EXPECT_EQ(capture_.Count("pilot is already in destroying"), 0u);
  pilot::Pilot::DestroyInstance();
  const auto warnings = capture_.Matching("pilot is already in destroying");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].severity, vell::LOG_WARNING);
}

TEST_F(FacadeServiceTest, DestroyWhileAnotherThreadCallsLeavesItWithNotConnected) {
  StartFacade(kDeskScenario);
  ASSERT_EQ(ConnectNow(), pilot::kErrorOk);
  // Waits until GetLayout succeeds, so that kErrorNotConnected at the end can only come from
  // Destroy and not from a layout that was never fetched.
  ASSERT_TRUE(WaitFor([&] {
    pilot::Layout layout;
    return app_->GetLayout(pilot::LayoutParam(), &layout) == pilot::kErrorOk;
  }));

  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::atomic<int> last{-100};
  // The thread keeps this pointer across Destroy. Instance returns null afterwards, but the object
  // has to stay in memory and go on answering calls with kErrorNotConnected.
  ZAppInterface* app = app_;
  std::thread caller([&] {
    while (!stop.load()) {
      pilot::Layout layout;
      last.store(app->GetLayout(pilot::LayoutParam(), &layout));
      ++calls;
    }
  });
  ASSERT_TRUE(WaitFor([&] { return calls.load() > 50; }));
  ZAppInterface::Destroy();
  EXPECT_EQ(ZAppInterface::Instance(), nullptr);
  const int after_destroy = calls.load();
  // One call may have been under way when Destroy returned and still be counted. Waiting for more
  // than ten further calls makes sure that the last stored code comes from a call begun after
  // Destroy.
  ASSERT_TRUE(WaitFor([&] { return calls.load() > after_destroy + 10; }));
  stop.store(true);
  caller.join();
  EXPECT_EQ(last.load(), pilot::kErrorNotConnected);
  ZAppInterface::Destroy();
  EXPECT_EQ(app->StopCaptureAll(), pilot::kErrorNotConnected);
}

}  // namespace
}  // namespace vell_app

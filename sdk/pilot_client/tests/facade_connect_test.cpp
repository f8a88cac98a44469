// Connect and Disconnect of the facade against the simulator it starts itself: the session on
// the wire, the login and its refusals, every failing step leaving nothing behind, the video
// thread, and eco mode's restore.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/ZClientManager.h"
#include "facade_test_support.h"
#include "pilot.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "thread/ZThreadRegistry.h"

namespace pilot {
namespace {

using facade_test::CallsOn;
using facade_test::Events;
using facade_test::ExpectNoLineShows;
using facade_test::kDefaultPassword;
using facade_test::kHost;
using facade_test::kPort;
using facade_test::NextSeq;
using facade_test::PollWorkers;
using facade_test::ServiceFolder;
using facade_test::WaitFor;
using vell_test::EntriesOf;
using vell_test::PilotSimProcess;
using vell_test::ScopedLogCapture;
using vell_test::SimJournalEntry;

// What PollWorkers() gives without a session and with one. All four numbers are compared at once,
// so a leftover thread fails a test just as a missing one does.
const std::vector<int> kNoPollWorkers = {0, 0, 0, 0};
const std::vector<int> kOnePollThreadEach = {4, 1, 1, 1};

class FacadeConnectTest : public ::testing::Test {
 protected:
  // Leaves the service unstarted: a test that needs it calls StartService, which lets one test set
  // the environment beforehand and another connect to a closed port.
  void SetUp() override {
    facade_test::UseScenario(R"({"seats": 4, "device_mode": 2, "gesture_enabled": true})");
    pilot_ = Pilot::GetInstance();
    ASSERT_NE(pilot_, nullptr);
    pilot_->SetCallbacks(Events::Table());
  }
  void TearDown() override {
    // The instance goes first, so the search for the password also covers the lines logged while
    // it shuts down.
    Pilot::DestroyInstance();
    ExpectNoLineShows(capture_, kDefaultPassword);
  }

  // A failed ASSERT leaves just this helper; the calling test continues with its Connect.
  void StartService() { ASSERT_EQ(pilot_->Initialize(ServiceFolder(), false, ""), kErrorOk); }

  Error ConnectNow(ServerInfo* info = nullptr,
                   int64_t eco_idle_threshold = ZClientManager::kDefaultEcoIdleThreshold) {
    // The version {4, 5, 6} shows up in the recorded login as major=4, minor=5, revision=6. `info`
    // may be null, as most tests leave it.
    return pilot_->Connect(kDeviceModeDorvDesk, {4, 5, 6}, R"({"client_id":"c-77"})", kHost, kPort,
                           info, 3000, eco_idle_threshold);
  }

  // After a failed Connect: no session, no poll thread, and the control connection of the
  // attempt logged out.
  void ExpectNothingLeft(const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(pilot_->IsConnected());
    EXPECT_EQ(PollWorkers(), kNoPollWorkers);
    const std::vector<SimJournalEntry> journal = sim_.Journal();
    const std::vector<SimJournalEntry> logins = EntriesOf(journal, "Login");
    // The attempt is identified by the latest Login in the journal, so this helper suits attempts
    // that got as far as logging in. The ASSERT also keeps back() off an empty list.
    ASSERT_FALSE(logins.empty());
    const std::vector<SimJournalEntry> calls = CallsOn(journal, logins.back().connection);
    // Logout has to be the last call on that connection; a call after it would mean the attempt
    // went on using the session.
    EXPECT_EQ(calls.back().method, "Logout");
    DeviceMode mode = kDeviceModeUnknown;
    EXPECT_EQ(pilot_->GetDeviceMode(&mode), kErrorNotConnected);
  }

  // Declared first, so it is constructed before the simulator helper and destroyed after it.
  ScopedLogCapture capture_;
  // Belongs to Pilot: it is obtained with GetInstance and released with DestroyInstance, not
  // deleted here.
  Pilot* pilot_ = nullptr;
  PilotSimProcess sim_;  // the control socket of the copy the facade starts
};

// Follows one session from Connect to Disconnect and then opens a second, checking the facade's
// own state, the registered threads, the simulator's journal and the log.
TEST_F(FacadeConnectTest, SessionOpensThreeConnectionsAndDisconnectClosesThem) {
  StartService();
  ServerInfo info;
  ASSERT_EQ(ConnectNow(&info), kErrorOk);
  EXPECT_TRUE(info.gesture_enabled);
  EXPECT_EQ(info.device_mode, kDeviceModeDorvDesk);
  EXPECT_TRUE(pilot_->IsConnected());
  EXPECT_EQ(PilotTestPeer(pilot_).device_mode(), kDeviceModeDorvDesk);
  EXPECT_EQ(StateMachine::Instance()->GetLoginDeviceMode(), kDeviceModeDorvDesk);

  // Exactly four poll threads, registered under the session id.
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
  const std::string session_id = PilotTestPeer(pilot_).session_id();
  EXPECT_EQ(session_id.size(), 32u);
  // The threads are looked up by kind and session id, so a thread registered under another session
  // would not satisfy this.
  for (int32_t kind :
       {kThreadKindDocuments, kThreadKindCaptureState, kThreadKindCommand, kThreadKindLayout}) {
    EXPECT_NE(ZThreadRegistry::Instance()->Find(kind, session_id), nullptr) << kind;
  }

  const vell_test::SimSession session = sim_.LastSession();
  ASSERT_NE(session.document, 0);
  ASSERT_NE(session.command, 0);
  // The command connection polls for keys at once; the document poll waits for a capture.
  std::vector<SimJournalEntry> journal;
  // The command poll runs on its own thread and may send its first request after Connect has
  // returned, so the journal is waited for instead of read once.
  ASSERT_TRUE(sim_.WaitForJournal(
      [&](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(CallsOn(entries, session.command), "GetCommand").empty();
      },
      10000, &journal));
  // Switching eco mode off has to be the first call on all three connections, even ahead of the
  // login, which is therefore the second call on the control connection.
  for (int connection : {session.control, session.document, session.command}) {
    const std::vector<SimJournalEntry> calls = CallsOn(journal, connection);
    ASSERT_FALSE(calls.empty()) << connection;
    EXPECT_EQ(calls[0].method, "SetEnableEcoMode") << connection;
    EXPECT_NE(calls[0].request.find("enable_eco_mode=0"), std::string::npos);
  }
  const std::vector<SimJournalEntry> control = CallsOn(journal, session.control);
  ASSERT_GE(control.size(), 2u);
  EXPECT_EQ(control[1].method, "Login");
  // The whole text is compared, so a new or reordered login field shows up here. Password and
  // client data appear masked, and the group id is this process's id.
  EXPECT_EQ(control[1].request,
            "LoginRequest(user_name=pendrakel, password=****, version=, "
            "device_mode=DEVICE_MODE_DORV_DESK, group_id=" +
                std::to_string(getpid()) +
                ", login_mode=LOGIN_MODE_CTRL, num_of_client=0, "
                "client_version=VersionData(major=4, minor=5, revision=6), client_data=****)");
  // Three connections, but one Login: the document and command connections do not log in
  // themselves.
  EXPECT_EQ(EntriesOf(journal, "Login").size(), 1u);
  EXPECT_TRUE(EntriesOf(CallsOn(journal, session.document), "GetCapturedDocument").empty());

  for (const char* line : {"Control channel connection connected 127.0.0.1:7749",
                           "Document channel connection connected 127.0.0.1:7749",
                           "Command channel connection connected 127.0.0.1:7749",
                           "All connection connected", "read video frame loop started"}) {
    EXPECT_EQ(capture_.Count(line), 1u) << line;
  }

  pilot_->Disconnect();
  EXPECT_FALSE(pilot_->IsConnected());
  EXPECT_EQ(PilotTestPeer(pilot_).device_mode(), kDeviceModeUnknown);
  EXPECT_EQ(PollWorkers(), kNoPollWorkers);
  EXPECT_EQ(capture_.Count("read video frame loop finished"), 1u);
  EXPECT_EQ(CallsOn(sim_.Journal(), session.control).back().method, "Logout");
  // The simulator may notice the closed sockets a little after Disconnect has returned, hence the
  // wait.
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections().empty(); }));
  // Nothing polls any more.
  const int64_t after = NextSeq(&sim_);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(CallsOn(sim_.Journal(), session.command, after).empty());

  // A new session without server information, as the recovery connects.
  ASSERT_EQ(ConnectNow(), kErrorOk);
  EXPECT_NE(sim_.LastSession().control, session.control);
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
}

TEST_F(FacadeConnectTest, LoginRefusalsMapToTheirCodesAndLeaveNothingBehind) {
  StartService();
  // Pairs a simulator command that makes the login fail with the code Connect must return for it.
  struct Case {
    const char* fault;
    Error expected;
  };
  // The version refusal comes last: it ends every later attempt.
  const Case cases[] = {
      {"login credentials", kErrorLoginRefused},
      {"status Login 6", kErrorLoginRefused},
      {"status Login 0", kErrorFailed},
      // Status 3 means success for other calls; a refused login must not read as one.
      {"status Login 3", kErrorFailed},
      {"status Login 5", kErrorServiceStatus5},
      {"status Login 7", kErrorServiceStatus7},
      {"login version", kErrorIncompatibleVersion},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim_.Do(c.fault)) << c.fault;
    EXPECT_EQ(ConnectNow(), c.expected) << c.fault;
    ExpectNothingLeft(c.fault);
    // Clears the fault before the next case, which would otherwise run under both.
    ASSERT_TRUE(sim_.Do("reset-faults"));
  }
  const size_t logins = EntriesOf(sim_.Journal(), "Login").size();
  // Seven cases, seven logins: a refused login is not repeated within a Connect.
  EXPECT_EQ(logins, std::size(cases));

  // Refused for the client version: later attempts answer at once and send nothing.
  const int64_t after = NextSeq(&sim_);
  // The fault was reset after the last case, so the simulator no longer refuses the version; the
  // code comes from what the client remembers. Journal entries from here on may be nothing but
  // pings.
  EXPECT_EQ(ConnectNow(), kErrorIncompatibleVersion);
  for (const SimJournalEntry& entry : sim_.Journal())
    EXPECT_TRUE(entry.seq < after || entry.method == "Ping") << entry.method;
}

TEST_F(FacadeConnectTest, PasswordSettingIsSentAndNeverLogged) {
  const std::string password = "k7-Secret-991";
  // Has to come before StartService: the simulator is a child process and gets its environment
  // when it is started.
  setenv("PENDRAKEL_VELL_SIM_PASSWORD", password.c_str(), 1);
  StartService();
  // The client still uses its default password here, so the refusal proves that the simulator took
  // the changed setting.
  EXPECT_EQ(ConnectNow(), kErrorLoginRefused);
  SetServiceAccountPassword(password);
  EXPECT_EQ(ConnectNow(), kErrorOk);
  pilot_->Disconnect();
  // Checked after Disconnect, so the lines of the refused login, the accepted one and the logout
  // are all searched.
  ExpectNoLineShows(capture_, password);
  for (const SimJournalEntry& entry : sim_.Journal())
    EXPECT_EQ(entry.request.find(password), std::string::npos) << entry.request;
}

TEST_F(FacadeConnectTest, ClosedPortGivesConnectionFailed) {
  const auto started = std::chrono::steady_clock::now();
  // StartService was not called, so there is no service at the port. Connect gets 300 ms and must
  // use them instead of giving up at the first refusal; the check below allows 50 ms of slack.
  EXPECT_EQ(pilot_->Connect(kDeviceModeDesk, {}, "", kHost, kPort, nullptr, 300,
                            ZClientManager::kDefaultEcoIdleThreshold),
            kErrorConnectionFailed);
  EXPECT_FALSE(pilot_->IsConnected());
  EXPECT_EQ(PollWorkers(), kNoPollWorkers);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
}

TEST_F(FacadeConnectTest, MissingFramePipeGivesSystemErrorAndLeavesNothingBehind) {
  StartService();
  ASSERT_TRUE(sim_.Do("frames listen off"));
  // The frame channel is opened after the login, so this failure has a session to undo, and
  // ExpectNothingLeft finds its Logout.
  EXPECT_EQ(ConnectNow(), kErrorSystem);
  EXPECT_EQ(capture_.Count("Failed to connected video data IPC channel"), 1u);
  ExpectNothingLeft("frame pipe missing");
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections().empty(); }));

  // With the pipe back, the same instance connects again: the failed attempt must not have left a
  // state that blocks the next one.
  ASSERT_TRUE(sim_.Do("frames listen on"));
  EXPECT_EQ(ConnectNow(), kErrorOk);
  EXPECT_TRUE(pilot_->IsConnected());
}

// Makes every thread creation fail while it lives (each new thread would need a stack larger
// than the address space allows), as a process at its thread limit sees it.
class NoNewThreads {
 public:
  // Starts from a copy of the current defaults, so the stack size is the one attribute that
  // changes. The default applies to the whole process, but threads that already run keep their
  // stacks.
  NoNewThreads() {
    pthread_getattr_default_np(&attr_);
    pthread_attr_getstacksize(&attr_, &old_stack_);
    // 2 to the power of 46 bytes are 64 TiB. The cast comes before the shift because a plain int
    // is too narrow for it.
    pthread_attr_setstacksize(&attr_, static_cast<size_t>(1) << 46);
    EXPECT_EQ(pthread_setattr_default_np(&attr_), 0);
  }
  // Puts the old stack size back, so threads can be made again as soon as the block around the
  // object ends.
  ~NoNewThreads() {
    pthread_attr_setstacksize(&attr_, old_stack_);
    pthread_setattr_default_np(&attr_);
    pthread_attr_destroy(&attr_);
  }

 private:
  pthread_attr_t attr_;
  size_t old_stack_ = 0;
};

TEST_F(FacadeConnectTest, ThreadsThatCannotBeMadeFailTheConnectAndLeaveNothingBehind) {
  StartService();
  {
    // Created after StartService, so the shortage hits Connect and not the start of the service.
    NoNewThreads no_threads;
    EXPECT_EQ(ConnectNow(), kErrorThreadFailed);
  }
  EXPECT_EQ(capture_.Count("failed to start the loss detection thread"), 1u);
  EXPECT_FALSE(pilot_->IsConnected());
  EXPECT_EQ(PollWorkers(), kNoPollWorkers);
  EXPECT_TRUE(WaitFor([&] { return sim_.Connections().empty(); }));
  // The process goes on, and so does the client.
  EXPECT_EQ(ConnectNow(), kErrorOk);
  EXPECT_EQ(PollWorkers(), kOnePollThreadEach);
}

TEST_F(FacadeConnectTest, ALossThatCannotBeReportedOnANewThreadEndsNothing) {
  StartService();
  ASSERT_EQ(ConnectNow(), kErrorOk);
  {
    // Created after Connect, so the threads of the session already run; what fails is the extra
    // thread that is to report the loss. The wait stays inside the block because the failure has
    // to happen while the shortage lasts.
    NoNewThreads no_threads;
    ASSERT_TRUE(sim_.Do("crash"));
    EXPECT_TRUE(WaitFor([&] {
      return capture_.Count("failed to start the thread that reports the lost connection") == 1;
    }));
  }
  // Without the report no restart is begun, yet the process survives and Disconnect still ends the
  // session normally.
  EXPECT_EQ(capture_.Count(facade_test::kRestartLine), 0u);
  pilot_->Disconnect();
  EXPECT_FALSE(pilot_->IsConnected());
}

TEST_F(FacadeConnectTest, FramesReachTheTableExceptInEcoMode) {
  StartService();
  ASSERT_EQ(ConnectNow(), kErrorOk);
  ASSERT_TRUE(WaitFor([] { return Events::frames().load() >= 3; }));

  // Value 1 puts the client into eco mode and 2, further down, takes it out again.
  StateMachine::Instance()->SetStage(STAGE_ECO, 1);
  // A frame already past the eco test may still arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int dropped_from = Events::frames().load();
  std::vector<std::string> before;
  // The reply is compared with a second one after the pause. If they differ, the service went on
  // sending, so the missing frames were dropped on the client's side.
  ASSERT_EQ(sim_.Command("channels", &before), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(Events::frames().load(), dropped_from);
  std::vector<std::string> after;
  ASSERT_EQ(sim_.Command("channels", &after), "ok");
  EXPECT_NE(before, after);  // the service kept sending meanwhile

  StateMachine::Instance()->SetStage(STAGE_ECO, 2);
  // Counts from the number at which delivery stood still, so three new frames are needed, not old
  // ones.
  EXPECT_TRUE(WaitFor([&] { return Events::frames().load() >= dropped_from + 3; }));
  pilot_->Disconnect();
  // Read directly after Disconnect without a pause for stragglers: no frame may be delivered once
  // Disconnect has returned.
  const int stopped_at = Events::frames().load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Events::frames().load(), stopped_at);
}

TEST_F(FacadeConnectTest, RestoreFromEcoModeReportsTheRegistrysAnswer) {
  StartService();
  EXPECT_EQ(pilot_->RestoreFromEcoMode(), kErrorOk);  // not in eco mode
  Events::allow_eco() = true;
  // 2 s of idleness in 100-ns units.
  ASSERT_EQ(ConnectNow(nullptr, 20000000), kErrorOk);
  // True when there are exactly three connections and all have the wanted mode. A moment with
  // fewer connections counts as not yet, so WaitFor tries again.
  auto all_in_eco = [&](bool eco) {
    const std::vector<vell_test::SimConnectionState> connections = sim_.Connections();
    if (connections.size() != 3)
      return false;
    for (const vell_test::SimConnectionState& connection : connections) {
      if (connection.eco_mode != eco)
        return false;
    }
    return true;
  };
  // The limit of 30 s is far above the 2 s of idleness, as the three connections need not switch
  // at the same moment.
  ASSERT_TRUE(WaitFor([&] { return all_in_eco(true); }, 30000));

  Events::allow_eco() = false;
  // Makes the service answer the switch with status 0, which ToError maps to kErrorFailed.
  ASSERT_TRUE(sim_.Do("status SetEnableEcoMode 0"));
  EXPECT_EQ(pilot_->RestoreFromEcoMode(), kErrorFailed);
  EXPECT_EQ(capture_.Count("Failed to restore from eco mode"), 1u);

  ASSERT_TRUE(sim_.Do("status SetEnableEcoMode clear"));
  // The failed attempt must not be final: once the fault is cleared, the same call succeeds and
  // all three connections leave eco mode.
  EXPECT_EQ(pilot_->RestoreFromEcoMode(), kErrorOk);
  EXPECT_TRUE(WaitFor([&] { return all_in_eco(false); }));
}

}  // namespace
}  // namespace pilot

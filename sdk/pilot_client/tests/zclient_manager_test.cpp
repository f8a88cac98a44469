/*
 * Runs the connection registry and its monitor thread against a simulator process, with three real
 * connections per session. The monitor switches the connections into eco mode after an idle time,
 * reports this to the host, and later reports the return. Tests watch from two sides: the host
 * callbacks record questions and reports in one process-wide Host under its mutex, and the
 * simulator keeps a journal of the requests it received. Whole lists are compared, so a test
 * counts on starting with empty records. RemoveAll joins the monitor, after which no further
 * callback arrives from that session.
 */
#include "client/ZClientManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ZClient.h"
#include "ipc/ipc_frame.h"
#include "notify_center.h"
#include "platform/clock.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

using Clock = std::chrono::steady_clock;
// Limit for waits that should succeed; reaching it fails the test.
constexpr auto kHangGuard = std::chrono::seconds(10);
// Long enough for several monitor cycles.
constexpr auto kQuietPeriod = std::chrono::milliseconds(500);
// Activity times and idle thresholds are counted in units of 100 ns, so a millisecond has 10000 of
// them.
constexpr int64_t kTicksPerMs = 10000;
// As a threshold this is 300 * 10000 = 3000000 ticks. It is shorter than kQuietPeriod, so an
// unwanted further idle cycle would show up within one quiet period.
constexpr int64_t kShortThresholdMs = 300;

// Polls every 5 ms and returns false once the guard time is over. The condition is tested before
// the clock, so one that becomes true during the last sleep still counts. It runs without a lock,
// so it must lock the host itself where it reads host data.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + kHangGuard;
  while (!done()) {
    if (Clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What the host sees through the callback table: the eco question and the eco reports, both
// on the monitor thread. The question can be held until the test releases it.
struct Host {
  // Guards the other members, which the monitor thread and the test thread both use.
  std::mutex mutex;
  std::condition_variable released;
  bool answer = false;
  bool hold = false;
  // True while a question waits in AskHost, which lets a test act at exactly that moment.
  bool asking = false;
  std::vector<Clock::time_point> question_times;
  std::vector<int64_t> question_system_times;
  // The oldest activity time among the connections at each question.
  std::vector<int64_t> oldest_activity;
  std::vector<bool> reports;
  std::vector<std::thread::id> report_threads;
  // Filled by AddSession after registration and emptied in TearDown; until then it keeps the
  // connections alive.
  std::vector<std::shared_ptr<ZClient>> clients;
  // Whether the registry answered from inside every callback (it would deadlock if the
  // monitor held the registry mutex).
  bool registry_answered = true;
};

Host& TheHost() {
  // Callbacks are plain functions with no argument for a context, so they need a global place to
  // record into. The object is never deleted, so a callback that comes late, even during process
  // exit, still finds it.
  static Host* host = new Host();
  return *host;
}

void CheckRegistryReachable() {
  Host& host = TheHost();
  std::shared_ptr<ZClient> first;
  {
    // The host mutex is held only while the pointer is copied. Holding it during FindClient would
    // nest the registry's lock inside it.
    std::lock_guard<std::mutex> lock(host.mutex);
    // Empty until AddSession has stored its connections; a callback before that has nothing to
    // look up and is not judged.
    if (host.clients.empty())
      return;
    first = host.clients.front();
  }
  const bool found = ZClientManager::Instance()->FindClient(first->GetId()) == first;
  std::lock_guard<std::mutex> lock(host.mutex);
  // Once false, the flag stays false, so a later success cannot hide a failed lookup.
  host.registry_answered = host.registry_answered && found;
}

bool AskHost() {
  // Has to come before the lock below, because it takes the same non-recursive mutex.
  CheckRegistryReachable();
  Host& host = TheHost();
  std::unique_lock<std::mutex> lock(host.mutex);
  // The three records of a question are added under one lock, so index i in each list belongs to
  // the same question.
  host.question_times.push_back(Clock::now());
  host.question_system_times.push_back(vell::platform::SystemTimeIn100ns());
  // Stays at the maximum if no connections are stored yet.
  int64_t oldest = std::numeric_limits<int64_t>::max();
  for (const auto& client : host.clients)
    oldest = std::min(oldest, client->last_activity());
  host.oldest_activity.push_back(oldest);
  host.asking = true;
  // Returns at once unless a test set hold. During the wait the mutex is free, so the test can
  // read asking and clear hold.
  host.released.wait(lock, [&host] { return !host.hold; });
  host.asking = false;
  // Read after the wait, so a test may still change the answer while the question is held.
  return host.answer;
}

void ReportToHost(const bool* entered) {
  CheckRegistryReachable();
  Host& host = TheHost();
  std::lock_guard<std::mutex> lock(host.mutex);
  host.reports.push_back(*entered);
  host.report_threads.push_back(std::this_thread::get_id());
}

// Hands out a copy, so the caller can compare it while the monitor adds further reports.
std::vector<bool> Reports() {
  std::lock_guard<std::mutex> lock(TheHost().mutex);
  return TheHost().reports;
}

size_t Questions() {
  std::lock_guard<std::mutex> lock(TheHost().mutex);
  return TheHost().question_times.size();
}

bool IsEcoSwitch(const vell_test::SimJournalEntry& entry, bool enable) {
  return entry.method == "SetEnableEcoMode" &&
         entry.request.find(enable ? "enable_eco_mode=1" : "enable_eco_mode=0") !=
             std::string::npos;
}

// Three connections to a simulator of their own, registered in the order control, document,
// command, as the connect path does.
class ZClientManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    // The facade makes the client state a hub observer; here the test does.
    ZNotifyCenter::Instance()->AddObserver(StateMachine::Instance());
    NotifyCallbacks callbacks;
    callbacks.on_eco_mode_changed = &ReportToHost;
    // Installing this entry does not make the registry ask. It asks only after AskThroughHub has
    // given it a question function.
    callbacks.can_enter_eco_mode = &AskHost;
    ZNotifyCenter::Instance()->SetCallbacks(callbacks);
    registry_ = ZClientManager::Instance();
  }

  void TearDown() override {
    // Comes first because it ends the monitor; after that no callback uses the client list that is
    // cleared below.
    registry_->RemoveAll();
    sim_.Do("release *");
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    TheHost().clients.clear();
  }

  std::shared_ptr<ZClient> Open(bool is_control) {
    std::shared_ptr<ZClient> client = ZClient::Create(is_control);
    ConnectParam param;
    param.host = "127.0.0.1";
    param.port = static_cast<uint16_t>(sim_.port());
    // An ASSERT cannot be used in a function that returns a value, so a failed connect marks the
    // test as failed and the client is still returned.
    EXPECT_TRUE(client->Connect(param));
    return client;
  }

  // Registers a new session and learns the simulator's numbers of its connections from the
  // switches out of eco mode that registering sends.
  void AddSession() {
    // The journal keeps growing, so a second session has to skip the switches of the first: with
    // three entries before, its own are at index 3 to 5.
    const size_t before = EcoSwitches(false).size();
    // Index 0 is the control connection, 1 the document and 2 the command connection. A braced
    // list is evaluated from left to right, so they are also opened in this order.
    clients_ = {Open(true), Open(false), Open(false)};
    for (const auto& client : clients_)
      ASSERT_TRUE(registry_->AddClient(client));
    std::vector<vell_test::SimJournalEntry> switches = EcoSwitches(false);
    // Relies on AddClient having sent its switch by the time it returns; there is no wait here.
    ASSERT_EQ(switches.size(), before + 3);
    numbers_.clear();
    for (size_t i = before; i < switches.size(); ++i)
      numbers_.push_back(switches[i].connection);
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    TheHost().clients = clients_;
  }

  std::vector<vell_test::SimJournalEntry> EcoSwitches(bool enable) {
    std::vector<vell_test::SimJournalEntry> found;
    for (const auto& entry : sim_.Journal()) {
      if (IsEcoSwitch(entry, enable))
        found.push_back(entry);
    }
    return found;
  }

  std::vector<int> ConnectionsOf(const std::vector<vell_test::SimJournalEntry>& entries) {
    std::vector<int> numbers;
    for (const auto& entry : entries)
      numbers.push_back(entry.connection);
    return numbers;
  }

  // One flag per connection in registration order. A connection the simulator no longer lists
  // counts as false, so false can mean switched off or gone.
  std::vector<bool> SimEcoModes() {
    std::vector<bool> modes;
    std::vector<vell_test::SimConnectionState> states = sim_.Connections();
    for (int number : numbers_) {
      auto it = std::find_if(states.begin(), states.end(),
                             [number](const auto& state) { return state.connection == number; });
      modes.push_back(it != states.end() && it->eco_mode);
    }
    return modes;
  }

  void SetAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    TheHost().answer = answer;
  }

  void AskThroughHub() {
    registry_->SetCanEnterEcoMode([] { return ZNotifyCenter::Instance()->CanEnterEcoMode(); });
  }

  // A short idle time and no question: eco mode starts at the first idle cycle.
  void EnterEcoMode() {
    // Set before the session exists, so the monitor uses the short threshold from the first cycle
    // that sees these connections.
    registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
    AddSession();
    ASSERT_TRUE(WaitUntil([] { return Reports().size() == 1; }));
    ASSERT_EQ(StateMachine::Instance()->GetStage(STAGE_ECO), 1);
  }

  // The three events that together complete a return from eco mode. They are static so that a test
  // can keep them in a list of plain function pointers.
  static void ServiceBack() { ZNotifyCenter::Instance()->OnServiceStarted(); }
  static void LayoutBack() {
    Layout layout;
    ZNotifyCenter::Instance()->OnLayoutChanged(&layout);
  }
  static void FrameBack() {
    IpcFrame frame;
    ZNotifyCenter::Instance()->OnVideoFrame(&frame);
  }

  vell_test::PilotSimProcess sim_;
  vell_test::ScopedLogCapture log_;
  ZClientManager* registry_ = nullptr;
  // Declared after sim_ and so destroyed before it: the connections go before the simulator
  // process does.
  std::vector<std::shared_ptr<ZClient>> clients_;
  // The simulator's connection numbers, with the same index as clients_.
  std::vector<int> numbers_;
};

TEST_F(ZClientManagerTest, AddSwitchesEcoOffRefusesDuplicatesAndFindsById) {
  EXPECT_EQ(registry_->FindClient("0123456789abcdef0123456789abcdef"), nullptr);

  AddSession();
  EXPECT_EQ(numbers_.size(), 3u);
  for (const auto& client : clients_)
    EXPECT_NE(client->last_activity(), 0);

  // An unchanged journal shows that the refused duplicate sent nothing to the service.
  const size_t entries = sim_.Journal().size();
  EXPECT_FALSE(registry_->AddClient(clients_[1]));
  EXPECT_EQ(sim_.Journal().size(), entries);

  for (const auto& client : clients_)
    EXPECT_EQ(registry_->FindClient(client->GetId()), client);
  const std::string id = clients_[0]->GetId();
  // Near misses: empty, one character short and one character too long. Only a comparison of the
  // whole id rejects them all.
  for (const std::string& other : {std::string(), id.substr(0, id.size() - 1), id + "0",
                                   std::string("0123456789abcdef0123456789abcdef")}) {
    EXPECT_EQ(registry_->FindClient(other), nullptr) << other;
  }
}

// Keeps the clients in the order of the calls, so a whole sequence can be compared with clients_.
class CountingObserver : public ZClientManager::Observer {
 public:
  void OnClientAdded(std::shared_ptr<ZClient> client) override { added.push_back(client); }
  void OnClientRemoved(std::shared_ptr<ZClient> client) override { removed.push_back(client); }
  std::vector<std::shared_ptr<ZClient>> added;
  std::vector<std::shared_ptr<ZClient>> removed;
};

TEST_F(ZClientManagerTest, RemoveAllLogsOutOnControlOnlyAndDisconnectsAll) {
  CountingObserver observer;
  registry_->AddObserver(&observer);
  AddSession();

  EXPECT_TRUE(registry_->RemoveAll());
  // Removed before the second session, which would otherwise add its clients to the lists compared
  // below. The registry must not keep the address of this local either.
  registry_->RemoveObserver(&observer);

  const auto logouts = vell_test::EntriesOf(sim_.Journal(), "Logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].connection, numbers_[0]);
  for (const auto& client : clients_) {
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(registry_->FindClient(client->GetId()), nullptr);
  }
  EXPECT_EQ(observer.added, clients_);
  EXPECT_EQ(observer.removed, clients_);
  // The simulator notices the closed connections a little later, hence the wait.
  EXPECT_TRUE(WaitUntil([this] { return sim_.Connections().empty(); }));

  // The monitor stayed stopped; a new registration starts it again.
  registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
  AddSession();
  EXPECT_TRUE(WaitUntil([] { return Reports() == std::vector<bool>{true}; }));
}

TEST_F(ZClientManagerTest, ReceiveTimeoutBoundsAHungLogout) {
  AddSession();
  // Given after the session is set up, and only for Logout, so registration is not affected.
  ASSERT_TRUE(sim_.Do("hang Logout"));
  registry_->SetRecvTimeout(200);

  auto removed = std::async(std::launch::async, [this] { return registry_->RemoveAll(); });
  ASSERT_EQ(removed.wait_for(kHangGuard), std::future_status::ready);
  // An unanswered logout does not make RemoveAll fail; the connections are closed all the same.
  EXPECT_TRUE(removed.get());
  EXPECT_EQ(vell_test::EntriesOf(sim_.Journal(), "Logout").size(), 1u);
  for (const auto& client : clients_)
    EXPECT_FALSE(client->IsConnected());
}

class BrokenConnectionTest : public ZClientManagerTest,
                             public ::testing::WithParamInterface<size_t> {};

// A document or command connection whose exchange breaks takes the control connection down,
// so the control connection's loss detection notices; the third connection is untouched.
TEST_P(BrokenConnectionTest, ShutsTheControlConnectionDown) {
  AddSession();
  // The parameter is an index into clients_: for 1 the untouched connection is 2, and for 2 it is
  // 1.
  const size_t broken = GetParam();
  const size_t other = broken == 1 ? 2 : 1;
  pilot_types_v2::Result ping;
  // Shows that the control connection works beforehand, so the failing ping further down must be a
  // result of the broken exchange.
  ASSERT_TRUE(clients_[0]->Ping(ping));

  registry_->SetRecvTimeout(200);
  // Only this method hangs. The ping below is therefore not held up by the simulator but fails
  // because its connection was shut down.
  ASSERT_TRUE(sim_.Do("hang GetCapturedDocument"));
  pilot_types_v2::DocumentResult document;
  EXPECT_FALSE(clients_[broken]->GetCapturedDocument(document, MakeRequest("")));

  EXPECT_FALSE(clients_[0]->Ping(ping));
  pilot_types_v2::EnableEcoModeResult eco;
  EXPECT_TRUE(clients_[other]->GetEnableEcoMode(eco, MakeRequest("")));
}

INSTANTIATE_TEST_SUITE_P(DocumentAndCommand,
                         BrokenConnectionTest,
                         ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Document" : "Command"; });

TEST_F(ZClientManagerTest, ThresholdOfZeroOrBelowIsNeverIdle) {
  AskThroughHub();
  // A yes makes a wrong idle verdict visible everywhere: as a question, as switches and as a
  // report.
  SetAnswer(true);
  registry_->SetEcoIdleThreshold(0);
  AddSession();
  // Every cycle that passed the idle test would have asked.
  for (int64_t threshold : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    registry_->SetEcoIdleThreshold(threshold);
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(Questions(), 0u) << threshold;
  }
  EXPECT_TRUE(EcoSwitches(true).empty());
  EXPECT_TRUE(Reports().empty());
}

enum class Refusal { kHostSaysNo, kHostHasNoEntry };

class RefusedEcoModeTest : public ZClientManagerTest,
                           public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedEcoModeTest, TouchesEveryConnectionAndWaitsAnotherIdleTime) {
  // With an empty table the hub has no host function to call, and this has to count as a refusal.
  // AskHost never runs then, so this case is judged by activity times and not by questions.
  if (GetParam() == Refusal::kHostHasNoEntry)
    ZNotifyCenter::Instance()->SetCallbacks(NotifyCallbacks{});
  AskThroughHub();
  SetAnswer(false);
  const int64_t threshold = kShortThresholdMs * kTicksPerMs;
  registry_->SetEcoIdleThreshold(threshold);
  AddSession();
  // The stamps from registration, the baseline for recognizing the first touch.
  std::vector<int64_t> registered;
  for (const auto& client : clients_)
    registered.push_back(client->last_activity());

  if (GetParam() == Refusal::kHostSaysNo) {
    ASSERT_TRUE(WaitUntil([] { return Questions() >= 2; }));
    Host& host = TheHost();
    std::lock_guard<std::mutex> lock(host.mutex);
    // The registry measures the idle time from activity stamps, not between these two clock
    // readings, so 20 ms of slack are allowed: the gap must be at least 280 ms.
    EXPECT_GE(host.question_times[1] - host.question_times[0],
              std::chrono::milliseconds(kShortThresholdMs - 20));
    // Nothing else stamps these connections: only a touch after the first "no" explains
    // activity that recent at the second question.
    EXPECT_GE(host.oldest_activity[1], host.question_system_times[0]);
    EXPECT_TRUE(host.registry_answered);
  } else {
    // Touched twice: the second touch waited for another idle time after the first.
    std::vector<int64_t> first_touch(clients_.size(), 0);
    ASSERT_TRUE(WaitUntil([&] {
      bool twice = true;
      for (size_t i = 0; i < clients_.size(); ++i) {
        const int64_t now = clients_[i]->last_activity();
        // 0 means that no touch has been seen yet. If a stamp goes from 100 to 400 and then to
        // 700, 400 is stored as the first touch and only 700 counts as the second.
        if (first_touch[i] == 0 && now != registered[i])
          first_touch[i] = now;
        twice = twice && first_touch[i] != 0 && now != first_touch[i];
      }
      return twice;
    }));
    // The stamps must be more than 3000000 ticks apart, so a touch in every monitor cycle would
    // fail here.
    for (size_t i = 0; i < clients_.size(); ++i)
      EXPECT_GT(clients_[i]->last_activity() - first_touch[i], threshold) << i;
  }
  EXPECT_TRUE(EcoSwitches(true).empty());
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(StateMachine::Instance()->GetStage(STAGE_ECO), 0);
  EXPECT_EQ(SimEcoModes(), std::vector<bool>(3, false));
}

INSTANTIATE_TEST_SUITE_P(NoAndNullEntry,
                         RefusedEcoModeTest,
                         ::testing::Values(Refusal::kHostSaysNo, Refusal::kHostHasNoEntry),
                         [](const auto& info) {
                           return info.param == Refusal::kHostSaysNo ? "HostSaysNo"
                                                                     : "HostHasNoEntry";
                         });

enum class Consent { kHostSaysYes, kNoQuestion };

class EnteringEcoModeTest : public ZClientManagerTest,
                            public ::testing::WithParamInterface<Consent> {};

TEST_P(EnteringEcoModeTest, SwitchesInRegistrationOrderAndReportsOnce) {
  if (GetParam() == Consent::kHostSaysYes) {
    AskThroughHub();
    SetAnswer(true);
  }
  // Raises the layout and frame stages first. The zeros expected at the end then prove that
  // entering eco mode reset them, not that they were never set.
  LayoutBack();
  FrameBack();
  registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
  AddSession();

  ASSERT_TRUE(WaitUntil([] { return !Reports().empty(); }));
  // Longer than the idle threshold, so a repeated question, switch or report would have time to
  // appear.
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(Reports(), std::vector<bool>{true});
  EXPECT_EQ(Questions(), GetParam() == Consent::kHostSaysYes ? 1u : 0u);
  EXPECT_EQ(ConnectionsOf(EcoSwitches(true)), numbers_);
  EXPECT_EQ(SimEcoModes(), std::vector<bool>(3, true));
  for (const auto& client : clients_)
    EXPECT_TRUE(client->eco_enabled());
  StateMachine* state = StateMachine::Instance();
  EXPECT_EQ(state->GetStage(STAGE_ECO), 1);
  EXPECT_EQ(state->GetStage(STAGE_LAYOUT), 0);
  EXPECT_EQ(state->GetStage(STAGE_FRAME), 0);

  std::vector<std::string> logged;
  for (const auto& line : log_.Matching("set enable eco mode for "))
    logged.push_back(vell_test::MessageOf(line.text));
  ASSERT_EQ(logged.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(logged[i], "set enable eco mode for " + clients_[i]->GetId());

  std::lock_guard<std::mutex> lock(TheHost().mutex);
  // The callback must run on the monitor thread, not on the thread that set up the session.
  EXPECT_NE(TheHost().report_threads[0], std::this_thread::get_id());
  EXPECT_TRUE(TheHost().registry_answered);
}

INSTANTIATE_TEST_SUITE_P(YesAndNoQuestion,
                         EnteringEcoModeTest,
                         ::testing::Values(Consent::kHostSaysYes, Consent::kNoQuestion),
                         [](const auto& info) {
                           return info.param == Consent::kHostSaysYes ? "HostSaysYes"
                                                                      : "NoQuestion";
                         });

TEST_F(ZClientManagerTest, FailedSwitchIntoEcoModeIsLoggedAndSkipped) {
  registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
  AddSession();
  // Done before the idle time is over, so the switch into eco mode fails on the middle connection
  // only. The others must still be switched and the entry reported.
  clients_[1]->Shutdown();

  ASSERT_TRUE(WaitUntil([] { return Reports() == std::vector<bool>{true}; }));
  EXPECT_EQ(ConnectionsOf(EcoSwitches(true)), (std::vector<int>{numbers_[0], numbers_[2]}));
  EXPECT_EQ(log_.Count("Failed to set enable eco mode for client 127.0.0.1:" +
                       std::to_string(sim_.port())),
            1u);
  // The middle entry is false because the simulator no longer lists the shut-down connection.
  EXPECT_EQ(SimEcoModes(), (std::vector<bool>{true, false, true}));
}

TEST_F(ZClientManagerTest, LeavingIsReportedOnlyOnceServiceLayoutAndFrameAreBack) {
  EnterEcoMode();
  // Losing one connection moves the eco stage to 2 at once, while the report of leaving still has
  // to wait.
  clients_[2]->Disconnect();
  ASSERT_TRUE(WaitUntil([] { return StateMachine::Instance()->GetStage(STAGE_ECO) == 2; }));

  // Service and layout alone are not enough. After each of them a quiet period gives a premature
  // report time to show up.
  for (void (*back)() : {&ServiceBack, &LayoutBack}) {
    back();
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(Reports(), std::vector<bool>{true});
  }
  FrameBack();
  ASSERT_TRUE(WaitUntil([] { return Reports().size() == 2; }));
  // The pause also exceeds the idle threshold, so a new entry into eco mode would appear as a
  // third report.
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(Reports(), (std::vector<bool>{true, false}));
  EXPECT_EQ(StateMachine::Instance()->GetStage(STAGE_ECO), 2);
}

TEST_F(ZClientManagerTest, RestoreSwitchesBackAndWarnsWhileUnderWay) {
  EnterEcoMode();
  const size_t switched_off = EcoSwitches(false).size();

  EXPECT_TRUE(registry_->RestoreFromEcoMode());
  std::vector<vell_test::SimJournalEntry> off = EcoSwitches(false);
  // Drops the switches that registration sent, so only those of the restore are compared.
  off.erase(off.begin(), off.begin() + switched_off);
  EXPECT_EQ(ConnectionsOf(off), numbers_);
  EXPECT_EQ(SimEcoModes(), std::vector<bool>(3, false));
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(log_.Count("restore from eco mode for " + clients_[i]->GetId()), 1u);

  // A second call while the first restore is under way succeeds with a warning and sends nothing.
  const size_t entries = sim_.Journal().size();
  EXPECT_TRUE(registry_->RestoreFromEcoMode());
  EXPECT_EQ(log_.Count("already in restore from eco mode"), 1u);
  EXPECT_EQ(sim_.Journal().size(), entries);

  ServiceBack();
  LayoutBack();
  FrameBack();
  // This state lasts only until the next idle time has passed, about 300 ms, which the 5 ms
  // polling is fine enough to catch.
  ASSERT_TRUE(WaitUntil([] { return Reports() == std::vector<bool>{true, false}; }));
  // The end cleared the restore, so the next idle time starts eco mode again.
  ASSERT_TRUE(WaitUntil([] { return Reports().size() == 3; }));
  EXPECT_EQ(Reports(), (std::vector<bool>{true, false, true}));
}

TEST_F(ZClientManagerTest, FailedRestoreStopsAtTheFailingConnectionAndClearsRestoring) {
  EnterEcoMode();
  const size_t switched_off = EcoSwitches(false).size();
  // Makes the restore fail at the second of three connections, so one lies before the failure and
  // one after it.
  clients_[1]->Shutdown();

  EXPECT_FALSE(registry_->RestoreFromEcoMode());
  std::vector<vell_test::SimJournalEntry> off = EcoSwitches(false);
  off.erase(off.begin(), off.begin() + switched_off);
  EXPECT_EQ(ConnectionsOf(off), std::vector<int>{numbers_[0]});
  // The shut-down connection is gone from the simulator; the one after it was not tried.
  const std::vector<bool> modes = SimEcoModes();
  EXPECT_FALSE(modes[0]);
  EXPECT_TRUE(modes[2]);
  EXPECT_TRUE(clients_[2]->eco_enabled());

  // Not under way any more: a second restore tries again instead of warning.
  EXPECT_FALSE(registry_->RestoreFromEcoMode());
  EXPECT_EQ(log_.Count("already in restore from eco mode"), 0u);
  // The line is written for each attempt, including those that fail, so two restores give two
  // lines for this connection.
  EXPECT_EQ(log_.Count("restore from eco mode for " + clients_[1]->GetId()), 2u);
}

TEST_F(ZClientManagerTest, RestoreOutsideEcoModeSendsNothingAndKeepsEcoModeReachable) {
  registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
  AddSession();
  const size_t entries = sim_.Journal().size();

  // With no eco mode to leave, the call succeeds without a request. It must not mark a restore as
  // under way either, or the entry awaited below would not come.
  EXPECT_TRUE(registry_->RestoreFromEcoMode());
  EXPECT_EQ(sim_.Journal().size(), entries);
  EXPECT_EQ(log_.Count("restore from eco mode"), 0u);

  ASSERT_TRUE(WaitUntil([] { return Reports() == std::vector<bool>{true}; }));
  EXPECT_EQ(ConnectionsOf(EcoSwitches(true)), numbers_);
}

enum class EcoPhase { kInEcoMode, kLeavingAfterLoss, kLeavingAfterRestore };

class RemoveAllInEcoModeTest : public ZClientManagerTest,
                               public ::testing::WithParamInterface<EcoPhase> {};

TEST_P(RemoveAllInEcoModeTest, EndsEcoModeWithOneReport) {
  EnterEcoMode();
  if (GetParam() == EcoPhase::kLeavingAfterLoss)
    clients_[2]->Disconnect();
  if (GetParam() == EcoPhase::kLeavingAfterRestore) {
    ASSERT_TRUE(registry_->RestoreFromEcoMode());
  }
  // In both leaving phases the stage has to reach 2 before RemoveAll, or the test would only
  // repeat the case of plain eco mode.
  if (GetParam() != EcoPhase::kInEcoMode) {
    ASSERT_TRUE(WaitUntil([] { return StateMachine::Instance()->GetStage(STAGE_ECO) == 2; }));
  }

  EXPECT_TRUE(registry_->RemoveAll());
  // Reported by the monitor before RemoveAll's join returned.
  EXPECT_EQ(Reports(), (std::vector<bool>{true, false}));
  EXPECT_EQ(StateMachine::Instance()->GetStage(STAGE_ECO), 2);
  {
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    // The closing report comes from the same monitor thread as the entry report, not from the
    // caller of RemoveAll.
    EXPECT_EQ(TheHost().report_threads[1], TheHost().report_threads[0]);
    EXPECT_NE(TheHost().report_threads[1], std::this_thread::get_id());
  }
  std::this_thread::sleep_for(kQuietPeriod);
  EXPECT_EQ(Reports().size(), 2u);

  // Nothing is left under way: a new session enters eco mode again.
  AddSession();
  ASSERT_TRUE(WaitUntil([] { return Reports().size() == 3; }));
  EXPECT_EQ(Reports(), (std::vector<bool>{true, false, true}));
}

INSTANTIATE_TEST_SUITE_P(Phases,
                         RemoveAllInEcoModeTest,
                         ::testing::Values(EcoPhase::kInEcoMode,
                                           EcoPhase::kLeavingAfterLoss,
                                           EcoPhase::kLeavingAfterRestore),
                         [](const auto& info) {
                           switch (info.param) {
                             case EcoPhase::kInEcoMode:
                               return "InEcoMode";
                             case EcoPhase::kLeavingAfterLoss:
                               return "LeavingAfterLoss";
                             case EcoPhase::kLeavingAfterRestore:
                               // Leaves the switch for the return below, which gives the function
                               // a result on every path.
                               break;
                           }
                           return "LeavingAfterRestore";
                         });

// RemoveAll waits for a question in progress without holding the registry mutex, which the
// rest of that cycle needs.
TEST_F(ZClientManagerTest, RemoveAllWaitsForTheHostsAnswer) {
  AskThroughHub();
  {
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    TheHost().answer = true;
    TheHost().hold = true;
  }
  registry_->SetEcoIdleThreshold(kShortThresholdMs * kTicksPerMs);
  AddSession();
  // Waits until the monitor is inside the host callback, so RemoveAll is sure to meet a question
  // in progress.
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    return TheHost().asking;
  }));

  auto removed = std::async(std::launch::async, [this] { return registry_->RemoveAll(); });
  // Still running after 200 ms: RemoveAll is waiting for the held question.
  EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(TheHost().mutex);
    // Changed under the mutex and before the notification. Otherwise the callback could test the
    // old value and then miss the wake-up.
    TheHost().hold = false;
  }
  TheHost().released.notify_all();
  ASSERT_EQ(removed.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(removed.get());

  // The yes still takes effect: the interrupted cycle switches all three connections and reports
  // the entry, and only then does the removal report the end.
  EXPECT_EQ(Reports(), (std::vector<bool>{true, false}));
  EXPECT_EQ(ConnectionsOf(EcoSwitches(true)), numbers_);
  const auto journal = sim_.Journal();
  const auto logouts = vell_test::EntriesOf(journal, "Logout");
  ASSERT_EQ(logouts.size(), 1u);
  // The sequence numbers show that the logout was sent after the last eco switch, so the cycle was
  // finished before the session was taken down.
  EXPECT_GT(logouts[0].seq, EcoSwitches(true).back().seq);
  std::lock_guard<std::mutex> lock(TheHost().mutex);
  EXPECT_TRUE(TheHost().registry_answered);
}

}  // namespace
}  // namespace pilot

// Bounded fault runs of the facade against the simulator it starts itself: a crash during a
// capture, a hang of every method the client issues, the notify channel closed in the middle
// of a message, and every malformed reply the simulator offers on the methods it applies to.
// Whatever the fault, the client reports an error or recovers; it never crashes, never hangs
// (every step runs under a hang guard) and never delivers a document twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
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
#include "pilot.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

using facade_test::kHost;
using facade_test::kPort;
using facade_test::kRestartLine;
using facade_test::ServiceFolder;
using facade_test::SimPid;
using facade_test::SomeMarking;
using vell_test::PilotSimProcess;

constexpr int kSeats = 48;
// The client's receive time-out on every connection (ZThriftClient::kCallTimeoutMs).
constexpr int kReceiveTimeoutMs = 10000;
// The deadlines of the steps: hang guards, generous for sanitizer builds; never speed bounds.
// A call that may hang: the receive time-out and a margin.
constexpr int kCallStepMs = kReceiveTimeoutMs + 10000;
// A restart of the service and the reconnection, after a hang of up to the receive time-out.
constexpr int kRecoveryStepMs = kReceiveTimeoutMs + 50000;
// The client back at work, a whole capture, the start or the end of a run.
constexpr int kLongStepMs = 60000;

// Every document that reached on_documents, by capture and task, so a second delivery shows.
struct Deliveries {
  static std::mutex& mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::map<std::string, int>& seen() {
    static auto* m = new std::map<std::string, int>;
    return *m;
  }
  static void OnDocuments(const std::vector<SDocumentInfo>* documents) {
    std::lock_guard<std::mutex> lock(mutex());
    for (const SDocumentInfo& document : *documents)
      ++seen()[document.capture_id + "/" + document.task_id];
  }
  static int Total() {
    std::lock_guard<std::mutex> lock(mutex());
    int total = 0;
    for (const auto& entry : seen())
      total += entry.second;
    return total;
  }
  static void ExpectNoneTwice() {
    std::lock_guard<std::mutex> lock(mutex());
    for (const auto& entry : seen())
      EXPECT_EQ(entry.second, 1) << entry.first << " delivered more than once";
  }
};

// The client's log lines of the running test, for the account of a failed run.
const vell_test::ScopedLogCapture* g_client_log = nullptr;

// The client's own account of a failed run: its last lines.
void PrintClientLog() {
  if (!g_client_log)
    return;
  constexpr size_t kLastLines = 400;
  const std::vector<vell_test::CapturedLine> lines = g_client_log->Lines();
  const size_t first = lines.size() > kLastLines ? lines.size() - kLastLines : 0;
  std::fprintf(stderr, "--- the client's last %zu log lines ---\n", lines.size() - first);
  for (size_t i = first; i < lines.size(); ++i)
    std::fprintf(stderr, "%s\n", lines[i].text.c_str());
}

// One step of a run and its one deadline, shared by every wait and every call of the step.
// A call still running at the deadline is a hang: the run says where and ends the process at
// once (a hung facade cannot be torn down). A condition still false at the deadline is a
// failure of the step.
class Step {
 public:
  Step(std::string what, int deadline_ms)
      : what_(std::move(what)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms)) {}

  // Polls `done` every 20 ms until it holds or the deadline has passed.
  bool Until(const std::function<bool()>& done) const {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline_)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Runs `call` on a thread of its own and waits for it until the deadline.
  void Run(const char* call_name, const std::function<void()>& call) const {
    struct State {
      std::mutex mutex;
      std::condition_variable done_cv;
      bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([state, call] {
      call();
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->done_cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->done_cv.wait_until(lock, deadline_, [&] { return state->done; })) {
      std::fprintf(stderr, "HANG: %s did not return before the deadline of %s\n", call_name,
                   what_.c_str());
      PrintClientLog();
      std::fflush(stderr);
      _exit(3);
    }
    lock.unlock();
    worker.join();
  }

  Error Call(const char* call_name, const std::function<Error()>& call) const {
    Error error = kErrorOk;
    Run(call_name, [&] { error = call(); });
    return error;
  }

 private:
  const std::string what_;
  const std::chrono::steady_clock::time_point deadline_;
};

// Task ids are never reused, so that a document delivered twice cannot hide behind a new
// order of the same ids.
std::vector<CaptureDocumentTask> AllDesks(const std::string& capture) {
  static std::atomic<int> orders{0};
  const std::string prefix = capture + std::to_string(++orders);
  std::vector<CaptureDocumentTask> tasks;
  for (int desk = 1; desk <= kSeats; ++desk) {
    CaptureDocumentTask task;
    task.item_id = (desk < 10 ? "desk-0" : "desk-") + std::to_string(desk);
    task.task_id = prefix + "-" + std::to_string(desk);
    tasks.push_back(task);
  }
  return tasks;
}

class FaultRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_client_log = &log_;
    facade_test::UseScenario(R"({"seats": 48, "timings": {"queue_ms": 300, "capture_ms": 300}})");
    pilot_ = Pilot::GetInstance();
    ASSERT_NE(pilot_, nullptr);
    NotifyCallbacks callbacks;
    callbacks.on_documents = &Deliveries::OnDocuments;
    pilot_->SetCallbacks(callbacks);
    const Step step("the start", kLongStepMs);
    ASSERT_EQ(
        step.Call("Initialize", [this] { return pilot_->Initialize(ServiceFolder(), false, ""); }),
        kErrorOk);
    ASSERT_EQ(ConnectNow(step), kErrorOk);
    service_pid_ = SimPid(&sim_);
    ASSERT_GT(service_pid_, 0);
  }
  void TearDown() override {
    Step("the end", kLongStepMs).Run("DestroyInstance", [] { Pilot::DestroyInstance(); });
    Deliveries::ExpectNoneTwice();
    if (HasFailure())
      PrintClientLog();
    g_client_log = nullptr;
  }

  Error ConnectNow(const Step& step) {
    return step.Call("Connect", [this] {
      return pilot_->Connect(kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kPort, nullptr, 3000,
                             ZClientManager::kDefaultEcoIdleThreshold);
    });
  }

  // The service was restarted and the client reconnected by itself.
  void ExpectRecovered() {
    const Step step("the recovery", kRecoveryStepMs);
    EXPECT_TRUE(step.Until([&] {
      const pid_t pid = SimPid(&sim_);
      return pid > 0 && pid != service_pid_ && pilot_->IsConnected();
    })) << "no recovery";
    service_pid_ = SimPid(&sim_);
  }

  // A connection that broke while Connect failed or while the client disconnected restarts
  // nothing: the caller was told. The loss was reported before the call came back; its
  // recovery would have begun by now.
  void ExpectNoRecovery() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(log_.Count(kRestartLine), 0u) << "a recovery outside a session";
    EXPECT_EQ(SimPid(&sim_), service_pid_);
  }

  // The client is back in business: connected (by its own recovery, or by a new Connect
  // once the faults are off where the run left it disconnected), answering, and free to
  // capture.
  void ExpectWorkingClient(bool reconnect) {
    const Step step("the client back at work", kLongStepMs);
    if (reconnect) {
      ASSERT_TRUE(sim_.Do("reset-faults"));
      if (!pilot_->IsConnected()) {
        ASSERT_EQ(ConnectNow(step), kErrorOk);
      }
    }
    ASSERT_TRUE(step.Until([this] { return pilot_->IsConnected(); }));
    DeviceMode mode = kDeviceModeUnknown;
    // A recovery may still be replaying; it has the rest of the step.
    ASSERT_TRUE(step.Until([&] {
      return step.Call("GetDeviceMode", [&] { return pilot_->GetDeviceMode(&mode); }) == kErrorOk;
    }));
    EXPECT_EQ(mode, kDeviceModeDesk);
    ASSERT_TRUE(
        step.Until([] { return CaptureTasksManager::Instance()->IsAllCaptureTasksFinished(); }));
  }

  // A capture of every desk, from the order to the last document.
  void CaptureAllDesks(const std::string& capture_id) {
    const Step step("a capture of every desk", kLongStepMs);
    const int before = Deliveries::Total();
    const CaptureDocumentsResult result =
        pilot_->CaptureDocuments(capture_id, AllDesks(capture_id), {});
    ASSERT_EQ(result.error, kErrorOk);
    EXPECT_TRUE(step.Until([&] { return Deliveries::Total() >= before + kSeats; }));
    EXPECT_TRUE(
        step.Until([] { return CaptureTasksManager::Instance()->IsAllCaptureTasksFinished(); }));
  }

  vell_test::ScopedLogCapture log_;
  Pilot* pilot_ = nullptr;
  PilotSimProcess sim_;  // the facade's simulator, through its control socket
  pid_t service_pid_ = -1;
};

// --- a crash during a capture --------------------------------------------------------------

struct CrashCase {
  const char* name;
  // Documents of the capture to wait for before the crash.
  int delivered_before_crash;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class CrashDuringCaptureTest : public FaultRunTest,
                               public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashDuringCaptureTest, RecoversEndsTheCaptureAndDeliversNoDocumentTwice) {
  const CaptureDocumentsResult result = pilot_->CaptureDocuments("lost", AllDesks("lost"), {});
  ASSERT_EQ(result.error, kErrorOk);
  ASSERT_TRUE(Step("the first documents", kLongStepMs).Until([] {
    return Deliveries::Total() >= GetParam().delivered_before_crash;
  }));
  ASSERT_TRUE(sim_.Do("crash"));
  ExpectRecovered();
  ExpectWorkingClient(false);
  EXPECT_LT(Deliveries::Total(), kSeats) << "the crash came after the whole capture";
  CaptureAllDesks("after");
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         CrashDuringCaptureTest,
                         ::testing::Values(CrashCase{"WhileQueued", 0},
                                           CrashCase{"AfterTheFirstDocuments", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a hang of each method ------------------------------------------------------------------

struct HangCase {
  const char* method;  // as on the wire
  // Brings the client to issue the method; returns what the facade answered (kErrorOk where
  // no facade call issues it, and the client's own threads issue it soon after).
  std::function<Error(Pilot*)> issue;
  // Whether `issue` must come back with an error.
  bool fails;
  // Run before the hang is set.
  std::function<void(Pilot*)> before = nullptr;
  // Whether the run leaves the session broken, so that the client must restart the service
  // and reconnect; otherwise it leaves the client disconnected (Login, Logout).
  bool recovers = true;
  // Run after a call that answered: ends what it started (capture by gesture).
  std::function<void(Pilot*)> undo = nullptr;
  // Run, in the malformed-reply runs, after a call that came back with an error although the
  // service carried it out: ends what the service started, as the teacher would.
  std::function<void(Pilot*)> after_failure = nullptr;
  // The name of the case where one method has more than one (else the method).
  const char* name = nullptr;
};

std::string NameOf(const HangCase& c) {
  return c.name ? c.name : c.method;
}

// Connected again with an idle threshold of 1 s (100-ns units), the host allowing eco mode.
void ConnectWithShortEcoThreshold(Pilot* p) {
  facade_test::Events::allow_eco() = true;
  NotifyCallbacks callbacks = facade_test::Events::Table();
  callbacks.on_documents = &Deliveries::OnDocuments;
  p->SetCallbacks(callbacks);
  p->Disconnect();
  EXPECT_EQ(p->Connect(kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kPort, nullptr, 3000, 10000000),
            kErrorOk);
}

// The facade's own operations, each on the control connection.
std::vector<HangCase> ControlCalls() {
  static std::string url;
  static ItemLiveConfig config;
  static std::vector<int32_t> sizes;
  static ViewFindQRCodeResult codes;
  static std::vector<NumCard> cards;
  static DeviceMode mode = kDeviceModeUnknown;
  return {
      {"SetDeviceMode", [](Pilot* p) { return p->SetDeviceMode(kDeviceModeDesk); }, true},
      {"GetDeviceMode", [](Pilot* p) { return p->GetDeviceMode(&mode); }, true},
      {"SetMarkDocumentParameters",
       [](Pilot* p) { return p->SetMarkDocumentParameters(SomeMarking()); }, true},
      {"ClearMarkDocumentParameters", [](Pilot* p) { return p->ClearMarkDocumentParameters(); },
       true},
      {"EnableCaptureDocumentByGesture",
       [](Pilot* p) { return p->EnableCaptureDocumentByGesture("g", AllDesks("g"), false); }, true,
       nullptr, true, [](Pilot* p) { p->DisableCaptureDocumentByGesture(false); }},
      {"DisableCaptureDocumentByGesture",
       [](Pilot* p) { return p->DisableCaptureDocumentByGesture(false); }, true},
      // A malformed reply still leaves the order queued at the service: its documents would
      // count against the pending work of the next capture, which then never ends.
      {"CaptureDocuments",
       [](Pilot* p) { return p->CaptureDocuments("c", AllDesks("c"), {}).error; }, true, nullptr,
       true, nullptr, [](Pilot* p) { p->StopCaptureAll(); }},
      {"StopCaptureAll", [](Pilot* p) { return p->StopCaptureAll(); }, true},
      {"StartPatrolLive", [](Pilot* p) { return p->StartPatrolLive(1, 2, 3); }, true},
      {"StopPatrolLive", [](Pilot* p) { return p->StopPatrolLive(); }, true},
      {"StartItemLive", [](Pilot* p) { return p->StartItemLive("desk-01", &url); }, true},
      {"StopItemLive", [](Pilot* p) { return p->StopItemLive("desk-01"); }, true},
      {"SetItemLiveConfig", [](Pilot* p) { return p->SetItemLiveConfig("desk-01", config); }, true},
      {"GetItemLiveConfig", [](Pilot* p) { return p->GetItemLiveConfig("desk-01", &config); },
       true},
      {"AdjustDeviceAimTargetPosition",
       [](Pilot* p) { return p->AdjustDeviceAimTargetPosition("desk-01", 1, 1); }, true},
      {"SetLayoutConfig", [](Pilot* p) { return p->SetSeatTableSize({2}); }, true},
      {"GetLayoutConfig", [](Pilot* p) { return p->GetSeatTableSize(&sizes); }, true},
      {"ReadViewFindQRCode", [](Pilot* p) { return p->ReadViewFindQRCode("c", "t", &codes); },
       true},
      {"ReadViewFindNumCards", [](Pilot* p) { return p->ReadViewFindNumCards("c", "t", &cards); },
       true},
      {"SendCommand", [](Pilot* p) { return p->SendCommand(Command()); }, true},
  };
}

// The methods the client issues by itself: the session's own calls, loss detection, the
// poll threads and eco mode.
std::vector<HangCase> SessionCalls() {
  return {
      {"Login",
       [](Pilot* p) {
         return p->Connect(kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kPort, nullptr, 3000,
                           ZClientManager::kDefaultEcoIdleThreshold);
       },
       true, [](Pilot* p) { p->Disconnect(); }, false},
      {"Logout",
       [](Pilot* p) {
         p->Disconnect();
         return kErrorOk;
       },
       false, nullptr, false},
      {"Ping", [](Pilot*) { return kErrorOk; }, false},
      {"GetCapturedDocument",
       [](Pilot* p) { return p->CaptureDocuments("d", AllDesks("d"), {}).error; }, false},
      {"GetCaptureStatus",
       [](Pilot* p) { return p->CaptureDocuments("s", AllDesks("s"), {}).error; }, false},
      {"GetCommand", [](Pilot*) { return kErrorOk; }, false},
      {"GetDeskLayout",
       [](Pilot* p) {
         Layout layout;
         p->GetLayout(LayoutParam(), &layout, 0);
         return kErrorOk;
       },
       false},
      // Connect sets every new connection out of eco mode: a hang there fails the Connect.
      {"SetEnableEcoMode",
       [](Pilot* p) {
         return p->Connect(kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kPort, nullptr, 3000,
                           ZClientManager::kDefaultEcoIdleThreshold);
       },
       true, [](Pilot* p) { p->Disconnect(); }, false},
  };
}

std::vector<HangCase> AllHangCases() {
  std::vector<HangCase> cases = ControlCalls();
  for (HangCase& c : SessionCalls())
    cases.push_back(std::move(c));
  // The eco monitor switches every connection after a second of idleness.
  HangCase monitor{"SetEnableEcoMode", [](Pilot*) { return kErrorOk; }, false,
                   &ConnectWithShortEcoThreshold};
  monitor.name = "SetEnableEcoModeByTheEcoMonitor";
  cases.push_back(std::move(monitor));
  return cases;
}

void PrintTo(const HangCase& c, std::ostream* os) {
  *os << NameOf(c);
}

class HangTest : public FaultRunTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(HangTest, ComesBackWithinTheReceiveTimeOutAndRecoversOrReports) {
  const HangCase& c = GetParam();
  if (c.before)
    Step("the preparation", kCallStepMs).Run("the preparation", [&] { c.before(pilot_); });
  ASSERT_TRUE(sim_.Do(std::string("hang ") + c.method));
  // A call of the facade comes back after the receive time-out; where the client's own
  // threads issue the method, the recovery's deadline covers the time-out.
  const Error error =
      Step("the hung call", kCallStepMs).Call(c.method, [&] { return c.issue(pilot_); });
  if (c.fails) {
    EXPECT_NE(error, kErrorOk) << "a hung " << c.method << " must not read as success";
  }
  if (c.recovers)
    ExpectRecovered();
  else
    ExpectNoRecovery();
  ExpectWorkingClient(!c.recovers);
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         HangTest,
                         ::testing::ValuesIn(AllHangCases()),
                         [](const auto& info) { return NameOf(info.param); });

// --- the notify channel closed in the middle of a message ----------------------------------

struct NotifyCut {
  const char* name;
  const char* command;  // after "notify "
};

void PrintTo(const NotifyCut& c, std::ostream* os) {
  *os << c.command;
}

class NotifyCloseTest : public FaultRunTest, public ::testing::WithParamInterface<NotifyCut> {};

TEST_P(NotifyCloseTest, LeavesTheSessionWorking) {
  ASSERT_TRUE(sim_.Do(std::string("notify ") + GetParam().command));
  // The reader asks every 500 ms; give it a few rounds to meet the cut answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ExpectWorkingClient(false);
  CaptureAllDesks("notify");
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    NotifyCloseTest,
    ::testing::Values(NotifyCut{"Close", "close"},
                      NotifyCut{"StatesCutAfter5Bytes", "next states close-after 5"},
                      NotifyCut{"StatesCutAfter40Bytes", "next states close-after 40"},
                      NotifyCut{"EnumCutAfter20Bytes", "next enum close-after 20"},
                      NotifyCut{"EnumCutBeforeSecondId", "next cut-enum 2 id close"},
                      NotifyCut{"StatesCutBeforeFirstWifi", "next cut-states 1 wifi close"},
                      NotifyCut{"OversizeCutAfter100Bytes", "next oversize 4096 close-after 100"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- every malformed reply ------------------------------------------------------------------

// The kinds every method takes: whether the generated client still answers them, and
// whether they leave the reply half-read, which breaks the connection.
struct RawKind {
  const char* kind;
  bool answers;
  bool breaks;
};
const RawKind kEveryMethodKinds[] = {
    {"exception", false, false}, {"call", true, false},        {"name", true, false},
    {"case", true, false},       {"seqid", true, false},       {"both", true, false},
    {"neither", false, false},   {"wrong-type", false, false}, {"extra-ids", true, false},
    {"truncated", false, true},  {"huge-string", false, true}, {"huge-list", false, true},
};

struct RawCase {
  const char* method;
  std::function<Error(Pilot*)> issue;
  // Whether the facade returns what the call answered (false: a poll thread, the loss
  // detection or Disconnect issues it).
  bool returns_answer;
  // The kinds of this method alone.
  std::vector<RawKind> more_kinds;
  std::function<void(Pilot*)> before = nullptr;
  // The run leaves the client disconnected (Login, Logout).
  bool reconnect = false;
  // A poll thread or the loss detection issues the method again and again: its next call
  // shows that the client has read the malformed reply.
  bool polled = false;
  std::function<void(Pilot*)> undo = nullptr;
  std::function<void(Pilot*)> after_failure = nullptr;
};

std::vector<RawCase> AllRawCases() {
  std::vector<RawCase> cases;
  for (HangCase& c : ControlCalls()) {
    std::vector<RawKind> more;
    if (std::string(c.method) == "ReadViewFindNumCards")
      more.push_back({"enum", true, false});
    cases.push_back(
        {c.method, c.issue, true, more, nullptr, false, false, c.undo, c.after_failure});
  }
  for (HangCase& c : SessionCalls()) {
    if (std::string(c.method) == "Login" || std::string(c.method) == "Logout")
      cases.push_back({c.method, c.issue, c.fails, {}, c.before, true});
  }
  auto capture = [](Pilot* p) { return p->CaptureDocuments("r", AllDesks("r"), {}).error; };
  auto layout = [](Pilot* p) {
    Layout found;
    p->GetLayout(LayoutParam(), &found, 0);
    return kErrorOk;
  };
  auto nothing = [](Pilot*) { return kErrorOk; };
  const std::vector<RawKind> layout_kinds = {{"deep", false, true}, {"enum", true, false}};
  cases.push_back({"GetCapturedDocument", capture, false, {}, nullptr, false, true});
  cases.push_back(
      {"GetCaptureStatus", capture, false, {{"enum", true, false}}, nullptr, false, true});
  cases.push_back({"GetDeskLayout", layout, false, layout_kinds, nullptr, false, true});
  cases.push_back({"GetCommand", nothing, false, {}, nullptr, false, true});
  cases.push_back({"Ping", nothing, false, {}, nullptr, false, true});
  return cases;
}

void PrintTo(const RawCase& c, std::ostream* os) {
  *os << c.method;
}

class MalformedReplyTest : public FaultRunTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(MalformedReplyTest, EveryKindGivesAnErrorOrAnAnswerAndTheClientGoesOn) {
  const RawCase& c = GetParam();
  std::vector<RawKind> kinds(std::begin(kEveryMethodKinds), std::end(kEveryMethodKinds));
  kinds.insert(kinds.end(), c.more_kinds.begin(), c.more_kinds.end());
  for (const RawKind& kind : kinds) {
    SCOPED_TRACE(std::string(c.method) + " " + kind.kind);
    if (c.before)
      Step("the preparation", kCallStepMs).Run("the preparation", [&] { c.before(pilot_); });
    ASSERT_TRUE(sim_.Do("journal-clear"));
    ASSERT_TRUE(sim_.Do(std::string("raw ") + c.method + " " + kind.kind));
    const Error error =
        Step("the malformed reply", kCallStepMs).Call(kind.kind, [&] { return c.issue(pilot_); });
    if (c.returns_answer) {
      if (kind.answers)
        EXPECT_EQ(error, kErrorOk);
      else
        EXPECT_NE(error, kErrorOk) << "a malformed reply must not read as success";
    }
    if (c.polled) {
      // The next call on the same service, or a new service after the broken connection.
      EXPECT_TRUE(Step("the next call", kRecoveryStepMs).Until([&] {
        const pid_t pid = SimPid(&sim_);
        return (pid > 0 && pid != service_pid_) ||
               vell_test::EntriesOf(sim_.Journal(), c.method).size() >= 2;
      })) << c.method
          << " was not issued again";
    }
    if (c.undo && error == kErrorOk)
      Step("the undo", kCallStepMs).Run("the undo", [&] { c.undo(pilot_); });
    if (c.reconnect)
      ExpectNoRecovery();
    else if (kind.breaks)
      ExpectRecovered();
    ExpectWorkingClient(c.reconnect);
    if (c.after_failure && error != kErrorOk)
      Step("the clean-up", kCallStepMs).Run("the clean-up", [&] { c.after_failure(pilot_); });
    // An answer read as a lost connection (Ping) restarted the service as well.
    service_pid_ = SimPid(&sim_);
    ASSERT_TRUE(sim_.Do(std::string("raw ") + c.method + " clear"));
  }
  CaptureAllDesks("last");
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         MalformedReplyTest,
                         ::testing::ValuesIn(AllRawCases()),
                         [](const auto& info) { return std::string(info.param.method); });

}  // namespace
}  // namespace pilot

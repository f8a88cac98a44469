// The layout poll against the device service simulator, on a real command connection whose
// layout the simulator's control socket edits while the thread polls.
#include "thread/ZGetLayoutThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ZClient.h"
#include "notify_center.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"

namespace pilot {
namespace {

namespace wire = pilot_types_v2;
using Clock = std::chrono::steady_clock;
using vell_test::EntriesOf;
using vell_test::SimJournalEntry;

// Upper bound for waits that are expected to succeed, so a lost event ends as a failed check after
// 20 s instead of a stuck run.
constexpr auto kHangGuard = std::chrono::seconds(20);
constexpr int kJournalGuardMs = 20000;
// Long enough for several 100 ms steps; only used to show that nothing happens.
constexpr auto kQuietSpell = std::chrono::milliseconds(400);
// Must stay a substring of the warning that ChangeDeviceMode logs on a time-out. If the wording
// drifted, the checks for zero warnings would pass blindly; the hang test, which expects exactly
// one, would then fail.
constexpr char kTimeoutWarning[] = "did not acknowledge the device mode";

// Polls every 5 ms on the calling thread. The condition is tried before the deadline is looked at,
// so one that already holds returns at once. It may run many times, and some callers rely on its
// side effect of filling an output variable.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + kHangGuard;
  while (!done()) {
    if (Clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Keeps every layout the hub reports.
class LayoutRecorder : public ZNotifyCenter::Observer {
 public:
  // Stores a copy, so nothing depends on the pointer after the call returns. The lock lets a test
  // read while a report comes in.
  void OnLayoutChanged(const Layout* layout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    layouts_.push_back(*layout);
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layouts_.size();
  }
  // Returns by value, so the result stays valid when a later report grows the vector. Before the
  // first report it is a default Layout, so tests wait for a report first.
  Layout Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layouts_.empty() ? Layout() : layouts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Layout> layouts_;
};

// Connects a client to a fresh simulator and registers the recorder, but leaves the poll thread to
// each test through StartThread. A test can thus edit the simulator's layout before the first
// request goes out.
class GetLayoutThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here skips the test body but still runs TearDown, which therefore has to
    // cope with a client that was never created.
    ASSERT_TRUE(sim_.Start(&error)) << error;
    client_ = ZClient::Create(/*is_control=*/false);
    ConnectParam param;
    param.host = "127.0.0.1";
    param.port = static_cast<uint16_t>(sim_.port());
    ASSERT_TRUE(client_->Connect(param));
    ZNotifyCenter::Instance()->AddObserver(&recorder_);
  }

  // The fixture gives up the thread first, while the recorder and the connection it works with
  // still exist. The notify center is a singleton that outlives the fixture, so the recorder must
  // be unregistered before it is destroyed as a member.
  void TearDown() override {
    thread_.reset();
    ZNotifyCenter::Instance()->RemoveObserver(&recorder_);
    if (client_)
      client_->Disconnect();
  }

  // The mode goes into the state machine before the thread is built, because the constructor is
  // given no mode. That singleton keeps its value from one test to the next, so each start sets it
  // anew.
  void StartThread(DeviceMode login_mode) {
    StateMachine::Instance()->SetLoginDeviceMode(login_mode);
    thread_ = std::make_shared<ZGetLayoutThread>("control-id", client_);
    thread_->Start();
  }

  // Returns once the worker has finished a whole step that began after this call: the
  // simulator journals a call when it arrives, and the next one arrives after the step ended.
  bool AwaitFreshStep(const std::string& method = "GetDeskLayout") {
    // Works only while the thread is polling the given method. With no request stored, or in eco
    // mode, no calls arrive and the wait runs to its guard and returns false.
    if (!sim_.Do("journal-clear"))
      return false;
    return sim_.WaitForJournal(
        [&](const std::vector<SimJournalEntry>& entries) {
          return EntriesOf(entries, method).size() >= 2;
        },
        kJournalGuardMs);
  }

  // Layout calls that arrive during a quiet spell.
  size_t LayoutCallsDuringQuietSpell() {
    // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(sim_.Do("journal-clear"));
    std::this_thread::sleep_for(kQuietSpell);
    const std::vector<SimJournalEntry> entries = sim_.Journal();
    // Both methods are added up, so a poll for the wrong mode is caught as well.
    return EntriesOf(entries, "GetDeskLayout").size() +
           EntriesOf(entries, "GetFolderLayout").size();
  }

  // Accepts more reports than asked for; tests that need an exact number check Count() afterwards.
  bool WaitForReports(size_t count) {
    return WaitUntil([&] { return recorder_.Count() >= count; });
  }

  bool SetEcoMode(bool enable) {
    wire::Result reply;
    wire::SetEnableEcoModeRequest request;
    request.enable_eco_mode = enable;
    return client_->SetEnableEcoMode(reply, MakeRequest(""), request);
  }

  size_t Warnings() const { return log_.Count(kTimeoutWarning); }

  // Members are destroyed in reverse order, so the log capture goes last and outlives the thread,
  // the client and the simulator.
  vell_test::ScopedLogCapture log_;
  vell_test::PilotSimProcess sim_;
  std::shared_ptr<ZClient> client_;
  LayoutRecorder recorder_;
  std::shared_ptr<ZGetLayoutThread> thread_;
};

TEST_F(GetLayoutThreadTest, AsksNothingBeforeTheFirstRequest) {
  StartThread(kDeviceModeDesk);
  EXPECT_EQ(LayoutCallsDuringQuietSpell(), 0u);
  EXPECT_FALSE(thread_->WaitSignal(50));
  wire::LayoutResult layout;
  EXPECT_FALSE(thread_->GetLastLayout(&layout));
  EXPECT_FALSE(thread_->GetLastLayout(nullptr));
  EXPECT_EQ(recorder_.Count(), 0u);

  // Acknowledged by a step that has no request to send.
  thread_->ChangeDeviceMode(kDeviceModeFolder);
  EXPECT_EQ(Warnings(), 0u);
  EXPECT_EQ(thread_->device_mode(), kDeviceModeFolder);

  wire::GetFolderLayoutRequest request;
  request.size.width = 1280;
  request.size.height = 720;
  thread_->SetFolderRequest(request);
  ASSERT_TRUE(thread_->WaitSignal(20000));
  // The signal and the report are separate outcomes, so each is waited for before the recorded
  // layout is read.
  ASSERT_TRUE(WaitForReports(1));
  const Layout reported = recorder_.Last();
  EXPECT_EQ(reported.kind, kLayoutKindFolder);
  EXPECT_EQ(reported.width, 1280);
  EXPECT_EQ(reported.items.size(), 48u);
  ASSERT_TRUE(thread_->GetLastLayout(&layout));
  EXPECT_EQ(layout.width, 1280);
  EXPECT_EQ(layout.items.size(), 48u);

  const auto calls = EntriesOf(sim_.Journal(), "GetFolderLayout");
  ASSERT_FALSE(calls.empty());
  // Shows that the width stored by SetFolderRequest is sent on to the service, not just kept
  // locally.
  EXPECT_NE(calls[0].request.find("1280"), std::string::npos) << calls[0].request;
  EXPECT_TRUE(EntriesOf(sim_.Journal(), "GetDeskLayout").empty());
}

TEST_F(GetLayoutThreadTest, FirstReplyIsReportedEvenWhenEmptyAndEqualRepliesAreNot) {
  // An empty 0x0 reply is the one that a plain comparison could mistake for no change, so its
  // report shows that a first reply is announced whatever it holds. The edits come before the
  // start so that no fuller layout is seen first.
  ASSERT_TRUE(sim_.Do("layout clear"));
  ASSERT_TRUE(sim_.Do("layout size 0 0"));
  StartThread(kDeviceModeDorvDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(recorder_.Last().kind, kLayoutKindDesk) << "dorv desk reports desk layouts";
  EXPECT_TRUE(recorder_.Last().items.empty());
  EXPECT_EQ(recorder_.Last().width, 0);

  ASSERT_TRUE(AwaitFreshStep());
  ASSERT_TRUE(AwaitFreshStep());
  EXPECT_EQ(recorder_.Count(), 1u) << "equal replies are not reported";
  EXPECT_TRUE(thread_->WaitSignal(1000)) << "but the signal is up and stays up";
  wire::LayoutResult layout;
  EXPECT_TRUE(thread_->GetLastLayout(&layout));
  // A first reply is reported without being logged as a detected change.
  EXPECT_EQ(log_.Count("detect "), 0u);
}

TEST_F(GetLayoutThreadTest, RejectedCallsLeaveTheLayoutAndTheSignalAlone) {
  // Set before the thread starts, so that even its first call is rejected.
  ASSERT_TRUE(sim_.Do("status GetDeskLayout 2"));
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(AwaitFreshStep());
  EXPECT_FALSE(thread_->WaitSignal(1));
  wire::LayoutResult layout;
  EXPECT_FALSE(thread_->GetLastLayout(&layout));
  EXPECT_EQ(recorder_.Count(), 0u);

  ASSERT_TRUE(sim_.Do("status GetDeskLayout clear"));
  // No new request is set here: the stored one survives rejected calls, and the thread goes on
  // sending it until one succeeds.
  EXPECT_TRUE(thread_->WaitSignal(20000));
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(recorder_.Last().items.size(), 48u);
}

// Each case edits the live layout (or the stored request) and lets the thread poll it.
struct LiveChange {
  const char* what;
  // Returns false if the edit could not be made, which ends the test.
  std::function<bool()> edit;
  bool reported;
  // Expected exactly once. Empty means that no line with "detect " may appear, which also holds
  // for some changes that are reported.
  std::string log_line;
};

TEST_F(GetLayoutThreadTest, ReportsExactlyTheChangesThatCount) {
  ASSERT_TRUE(sim_.Do("layout size 1920 1080"));
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));
  ASSERT_TRUE(AwaitFreshStep());

  wire::GetDeskLayoutRequest wider_spacing;
  wider_spacing.col_space = 40;
  // The edits add up, so the order matters: each case is compared with the layout the earlier ones
  // left behind. Starting from one report, the count should run 2, 2, 2, 3, 4, 5, 6.
  const LiveChange cases[] = {
      {"a new width", [&] { return sim_.Do("layout size 1280 1080"); }, true,
       "detect layout width or height changed new: 1280x1080, old: 1920x1080"},
      {"only the data text",
       [&] { return sim_.Do(R"(layout data 0 {"device":{"ip":"127.0.0.99","id":"device-99"}})"); },
       false, ""},
      {"two desks swapped", [&] { return sim_.Do("layout swap 0 1"); }, false, ""},
      {"a new id at the same count", [&] { return sim_.Do("layout id 5 desk-new"); }, true,
       "detect desk id has new items desk-new"},
      {"every desk's cx moved, the canvas size kept",
       [&] {
         // Changes only the stored request; the simulator's own layout is not edited.
         thread_->SetDeskRequest(wider_spacing);
         return true;
       },
       true, ""},
      {"documents on a desk", [&] { return sim_.Do("layout sub-items 2 3"); }, true, ""},
      {"one document more", [&] { return sim_.Do("layout sub-items 2 4"); }, true, ""},
  };
  for (const LiveChange& change : cases) {
    SCOPED_TRACE(change.what);
    log_.Clear();
    const size_t before = recorder_.Count();
    ASSERT_TRUE(change.edit());
    // Needed for the cases that expect no report: only after a whole step that began after the
    // edit does an unchanged count mean anything.
    ASSERT_TRUE(AwaitFreshStep());
    EXPECT_EQ(recorder_.Count(), before + (change.reported ? 1 : 0));
    if (change.log_line.empty())
      EXPECT_EQ(log_.Count("detect "), 0u);
    else
      EXPECT_EQ(log_.Count(change.log_line), 1u);
  }

  const Layout last = recorder_.Last();
  EXPECT_EQ(last.width, 1280);
  ASSERT_EQ(last.items.size(), 48u);
  bool renamed = false;
  for (const LayoutItem& item : last.items)
    renamed = renamed || item.id == "desk-new";
  EXPECT_TRUE(renamed);
}

TEST_F(GetLayoutThreadTest, EcoModeEmptiesTheHeldLayoutUntilItEnds) {
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));
  const Layout before = recorder_.Last();
  ASSERT_EQ(before.items.size(), 48u);

  ASSERT_TRUE(SetEcoMode(true));
  wire::LayoutResult held;
  // GetLastLayout has to keep succeeding here; a false return would mean the layout was dropped,
  // not emptied.
  ASSERT_TRUE(WaitUntil([&] { return thread_->GetLastLayout(&held) && held.width == 0; }))
      << "still held, but emptied";
  EXPECT_EQ(held.height, 0);
  EXPECT_TRUE(held.items.empty());
  EXPECT_EQ(LayoutCallsDuringQuietSpell(), 0u);
  EXPECT_EQ(recorder_.Count(), 1u);

  log_.Clear();
  // The request stored before eco mode is still in place, so polling resumes by itself. The desks
  // are the same as before, but they are now compared with the emptied 0x0 layout and so count as
  // a change.
  ASSERT_TRUE(SetEcoMode(false));
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_EQ(recorder_.Last().items.size(), 48u);
  EXPECT_EQ(
      log_.Count("detect layout width or height changed new: " + std::to_string(before.width) +
                 "x" + std::to_string(before.height) + ", old: 0x0"),
      1u);
}

TEST_F(GetLayoutThreadTest, AnEmptyLayoutIsReportedAgainAfterEcoMode) {
  ASSERT_TRUE(sim_.Do("layout clear"));
  ASSERT_TRUE(sim_.Do("layout size 0 0"));
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));

  ASSERT_TRUE(SetEcoMode(true));
  // Both mode changes return without a time-out, acknowledged in eco mode; the step that
  // acknowledges the second began after the first returned, so it ran in eco mode.
  thread_->ChangeDeviceMode(kDeviceModeDesk);
  // The mode stays the same; the calls serve as a barrier. One might not be enough, as the step
  // that acknowledges it could have begun before eco mode was on.
  thread_->ChangeDeviceMode(kDeviceModeDesk);
  EXPECT_EQ(Warnings(), 0u);

  // The mode changes dropped the stored request, and without a new one nothing would be polled
  // after eco mode.
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(SetEcoMode(false));
  // The reply equals the emptied layout; it is reported all the same, so the end of eco mode
  // becomes visible.
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_TRUE(recorder_.Last().items.empty());
}

TEST_F(GetLayoutThreadTest, ChangeDeviceModeKeepsTheLastLayoutForComparison) {
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));

  thread_->ChangeDeviceMode(kDeviceModeDorvDesk);
  EXPECT_EQ(Warnings(), 0u);
  wire::LayoutResult layout;
  EXPECT_FALSE(thread_->GetLastLayout(&layout)) << "no layout held for the new mode";
  EXPECT_TRUE(thread_->WaitSignal(1000)) << "the signal stays up";
  EXPECT_EQ(LayoutCallsDuringQuietSpell(), 0u) << "no request for the new mode yet";

  // The same desks again: equal to the kept layout, so not reported, yet held.
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  // Neither a report nor the signal marks this moment, as the signal is already up and an equal
  // layout is not announced, so the held layout itself is polled.
  ASSERT_TRUE(WaitUntil([&] { return thread_->GetLastLayout(&layout); }));
  EXPECT_EQ(layout.items.size(), 48u);
  ASSERT_TRUE(AwaitFreshStep());
  EXPECT_EQ(recorder_.Count(), 1u);

  thread_->ChangeDeviceMode(kDeviceModeFolder);
  thread_->SetFolderRequest(wire::GetFolderLayoutRequest());
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_EQ(recorder_.Last().kind, kLayoutKindFolder);
  EXPECT_EQ(Warnings(), 0u);
}

TEST_F(GetLayoutThreadTest, ChangeDeviceModeReturnsWhenDisconnectedOrStopped) {
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));

  ASSERT_TRUE(client_->Disconnect());
  thread_->ChangeDeviceMode(kDeviceModeFolder);
  EXPECT_EQ(Warnings(), 0u) << "acknowledged by a step that found no connection";
  wire::LayoutResult layout;
  EXPECT_FALSE(thread_->GetLastLayout(&layout));

  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  thread_->Stop();
  thread_->ChangeDeviceMode(kDeviceModeDesk);
  EXPECT_EQ(Warnings(), 0u) << "a stopped thread takes no step to wait for";
}

TEST_F(GetLayoutThreadTest, ChangeDeviceModeGivesUpOnAStepThatHangs) {
  StartThread(kDeviceModeDesk);
  thread_->SetDeskRequest(wire::GetDeskLayoutRequest());
  ASSERT_TRUE(WaitForReports(1));

  ASSERT_TRUE(sim_.Do("hang GetDeskLayout"));
  // Cleared after the hang is set, so that any entry seen next is a call that arrived with the
  // hang in force. One entry is enough, and AwaitFreshStep would not do, because a second call
  // cannot come while the first hangs.
  ASSERT_TRUE(sim_.Do("journal-clear"));
  ASSERT_TRUE(sim_.WaitForJournal(
      [](const std::vector<SimJournalEntry>& entries) {
        return !EntriesOf(entries, "GetDeskLayout").empty();
      },
      kJournalGuardMs));

  const auto start = Clock::now();
  thread_->ChangeDeviceMode(kDeviceModeFolder);
  // Allows 100 ms of slack below the time-out. Only the lower bound is checked, so a slow machine
  // does not fail the test.
  EXPECT_GE(Clock::now() - start,
            std::chrono::milliseconds(ZGetLayoutThread::kModeChangeTimeoutMs - 100));
  const auto warnings = log_.Matching(kTimeoutWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].severity, vell::LOG_WARNING);
  wire::LayoutResult layout;
  EXPECT_FALSE(thread_->GetLastLayout(&layout));

  // The hung step of the old mode gets a changed layout once released: it must neither keep
  // it, nor raise the signal, nor report it.
  const size_t reports = recorder_.Count();
  const size_t size_lines = log_.Count("detect layout width or height changed");
  // The first report had raised the signal, so it is lowered here to make a wrong raise by the
  // late reply visible.
  thread_->SetSignal(false);
  // Changed before the release, so that the late reply differs from the last layout. An equal one
  // would go unreported in any case and prove nothing.
  ASSERT_TRUE(sim_.Do("layout size 1280 720"));
  ASSERT_TRUE(sim_.Do("release *"));
  // The quiet spell also gives the released step time to finish before the checks below.
  EXPECT_EQ(LayoutCallsDuringQuietSpell(), 0u) << "the request was dropped all the same";
  EXPECT_FALSE(thread_->GetLastLayout(&layout));
  EXPECT_FALSE(thread_->WaitSignal(1));
  EXPECT_EQ(recorder_.Count(), reports);
  EXPECT_EQ(log_.Count("detect layout width or height changed"), size_lines);
}

}  // namespace
}  // namespace pilot

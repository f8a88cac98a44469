// The facade's service operations against the simulator it starts itself: the order of each
// operation's checks, the requests on the wire and what comes back, layouts by device mode,
// capture orders and their bookkeeping, and the values the recovery will replay.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "capture_tasks_manager.h"
#include "client/ZClientManager.h"
#include "facade_test_support.h"
#include "pilot.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "thread/ZGetLayoutThread.h"
#include "thread/ZThreadRegistry.h"

namespace pilot {
namespace {

using facade_test::CallsOn;
using facade_test::Events;
using facade_test::ExpectNoLineShows;
using facade_test::kHost;
using facade_test::kPort;
using facade_test::NextSeq;
using facade_test::ServiceFolder;
using facade_test::SomeMarking;
using facade_test::WaitFor;
using vell_test::EntriesOf;
using vell_test::PilotSimProcess;
using vell_test::ScopedLogCapture;
using vell_test::SimJournalEntry;

// Matches the four seats of the scenario in SetUp. DeskTasks makes its default ids from it and
// several tests compare counts with it, so the two must change together.
constexpr int kSeats = 4;

// Builds one task per item id, with the task id made of prefix and item: prefix "first" and
// desk-01 give "first-desk-01". Without an item list it covers the seats desk-01 to desk-04.
std::vector<CaptureDocumentTask> DeskTasks(const std::string& prefix,
                                           const std::vector<std::string>& items = {}) {
  std::vector<CaptureDocumentTask> tasks;
  std::vector<std::string> ids = items;
  // An empty list stands for the whole classroom. The fixed "desk-0" in front of the number gives
  // two-digit ids only while kSeats stays below 10.
  if (ids.empty()) {
    for (int seat = 1; seat <= kSeats; ++seat)
      ids.push_back("desk-0" + std::to_string(seat));
  }
  for (const std::string& id : ids) {
    CaptureDocumentTask task;
    task.item_id = id;
    task.task_id = prefix + "-" + id;
    // Just one desk asks for a split, so a test can see that the flag travels with its own task
    // and is not one value for the whole order.
    task.split_document = id == "desk-02";
    tasks.push_back(task);
  }
  return tasks;
}

// Counts matches by searching on from one character after the last hit, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Every operation with the common frame, as a call without out-argument checks.
struct Operation {
  // The facade's own name for the call. It labels failures and also begins the log line that a
  // refused call writes.
  const char* name;
  // Several facade calls share one service method, such as the four getters that go through
  // GetLayoutConfig, so a status forced on that method hits each of them.
  const char* method;  // the service method it calls
  // Takes the facade as its argument, so the same table serves both the unconnected test and the
  // connected fixture.
  std::function<Error(Pilot*)> call;
};

// Lists calls that get past their argument checks and need no folder mode, so in the desk session
// of SetUp only the connection or the service can make them fail. The setters for fusion zoom
// rate, fusion size and minimum object size are left out because desk mode refuses them before any
// request.
std::vector<Operation> FramedOperations() {
  // The targets are static because the lambdas outlive this function and capture nothing. Their
  // contents are shared between calls and tests, so a test that cares about an out-argument passes
  // its own variable.
  static std::string url;
  static ItemLiveConfig config;
  static std::vector<int32_t> sizes;
  static double rate = 0;
  static int32_t number = 0;
  static ViewFindQRCodeResult codes;
  static std::vector<NumCard> cards;
  static DeviceMode mode = kDeviceModeUnknown;
  return {
      {"SetDeviceMode", "SetDeviceMode",
       [](Pilot* p) { return p->SetDeviceMode(kDeviceModeDesk); }},
      {"GetDeviceMode", "GetDeviceMode", [](Pilot* p) { return p->GetDeviceMode(&mode); }},
      {"SetMarkDocumentParameters", "SetMarkDocumentParameters",
       [](Pilot* p) { return p->SetMarkDocumentParameters(SomeMarking()); }},
      {"ClearMarkDocumentParameters", "ClearMarkDocumentParameters",
       [](Pilot* p) { return p->ClearMarkDocumentParameters(); }},
      {"EnableCaptureDocumentByGesture", "EnableCaptureDocumentByGesture",
       [](Pilot* p) { return p->EnableCaptureDocumentByGesture("g", DeskTasks("g"), false); }},
      {"DisableCaptureDocumentByGesture", "DisableCaptureDocumentByGesture",
       [](Pilot* p) { return p->DisableCaptureDocumentByGesture(false); }},
      {"StopCaptureAll", "StopCaptureAll", [](Pilot* p) { return p->StopCaptureAll(); }},
      {"StartPatrolLive", "StartPatrolLive", [](Pilot* p) { return p->StartPatrolLive(1, 2, 3); }},
      {"StopPatrolLive", "StopPatrolLive", [](Pilot* p) { return p->StopPatrolLive(); }},
      {"StartItemLive", "StartItemLive",
       [](Pilot* p) { return p->StartItemLive("desk-01", &url); }},
      {"StopItemLive", "StopItemLive", [](Pilot* p) { return p->StopItemLive("desk-01"); }},
      {"SetItemLiveConfig", "SetItemLiveConfig",
       [](Pilot* p) { return p->SetItemLiveConfig("desk-01", config); }},
      {"GetItemLiveConfig", "GetItemLiveConfig",
       [](Pilot* p) { return p->GetItemLiveConfig("desk-01", &config); }},
      {"AdjustDeviceAimTargetPosition", "AdjustDeviceAimTargetPosition",
       [](Pilot* p) { return p->AdjustDeviceAimTargetPosition("desk-01", 1, 1); }},
      {"SetSeatTableSize", "SetLayoutConfig", [](Pilot* p) { return p->SetSeatTableSize({2}); }},
      {"GetSeatTableSize", "GetLayoutConfig", [](Pilot* p) { return p->GetSeatTableSize(&sizes); }},
      {"GetFusionObjectZoomRate", "GetLayoutConfig",
       [](Pilot* p) { return p->GetFusionObjectZoomRate(&rate); }},
      {"SetFusionBgdColor", "SetLayoutConfig", [](Pilot* p) { return p->SetFusionBgdColor(7); }},
      {"GetFusionBgdColor", "GetLayoutConfig",
       [](Pilot* p) { return p->GetFusionBgdColor(&number); }},
      {"GetFusionSize", "GetLayoutConfig",
       [](Pilot* p) { return p->GetFusionSize(&number, &number); }},
      {"ReadViewFindQRCode", "ReadViewFindQRCode",
       [](Pilot* p) { return p->ReadViewFindQRCode("c", "t", &codes); }},
      {"ReadViewFindNumCards", "ReadViewFindNumCards",
       [](Pilot* p) { return p->ReadViewFindNumCards("c", "t", &cards); }},
      {"SendCommand", "SendCommand", [](Pilot* p) { return p->SendCommand(Command()); }},
  };
}

// Runs without the fixture, on a facade that was neither initialized nor connected. A bad argument
// is reported even so, which fixes the order: arguments first, then the session.
// SetFusionObjectZoomRate(1.0) answers kErrorNotConnected and not kErrorWrongDeviceMode, so the
// session check also precedes the device mode check.
TEST(FacadeUnconnectedTest, ChecksBeforeTheSessionComeFirstAndLogNothing) {
  Pilot* pilot = Pilot::GetInstance();
  ASSERT_NE(pilot, nullptr);
  // Capturing starts after the instance exists, so only lines written by the calls below can break
  // the empty-log check.
  ScopedLogCapture capture;
  for (const Operation& operation : FramedOperations())
    EXPECT_EQ(operation.call(pilot), kErrorNotConnected) << operation.name;
  Layout layout;
  struct Case {
    const char* name;
    std::function<Error()> call;
    Error expected;
  };
  // The expected values encode the order of checks: SetFusionSize(0, 5) is wrong in two ways, by
  // its argument and by the missing session, and must report the argument.
  const Case cases[] = {
      {"GetLayout(null)", [&] { return pilot->GetLayout(LayoutParam(), nullptr, 0); },
       kErrorInvalidArgument},
      {"GetLayout", [&] { return pilot->GetLayout(LayoutParam(), &layout, 0); },
       kErrorNotConnected},
      {"CaptureDocuments", [&] { return pilot->CaptureDocuments("", DeskTasks("a"), {}).error; },
       kErrorNotConnected},
      {"SetFusionObjectZoomRate", [&] { return pilot->SetFusionObjectZoomRate(1.0); },
       kErrorNotConnected},
      {"SetFusionSize(0, 5)", [&] { return pilot->SetFusionSize(0, 5); }, kErrorInvalidArgument},
      {"SetFusionSize(5, 0)", [&] { return pilot->SetFusionSize(5, 0); }, kErrorInvalidArgument},
      {"SetFusionMinimumObjectSize(0, 1)", [&] { return pilot->SetFusionMinimumObjectSize(0, 1); },
       kErrorInvalidArgument},
      {"GetFusionBgdColor(null)", [&] { return pilot->GetFusionBgdColor(nullptr); },
       kErrorInvalidArgument},
      {"GetFusionSize(null height)",
       [&] {
         // The width pointer is valid, so the null height alone has to cause the refusal.
         int32_t width = 0;
         return pilot->GetFusionSize(&width, nullptr);
       },
       kErrorInvalidArgument},
      {"GetFusionObjectZoomRate(null)", [&] { return pilot->GetFusionObjectZoomRate(nullptr); },
       kErrorInvalidArgument},
      {"GetSeatTableSize(null)", [&] { return pilot->GetSeatTableSize(nullptr); },
       kErrorInvalidArgument},
      {"StartItemLive(null)", [&] { return pilot->StartItemLive("desk-01", nullptr); },
       kErrorInvalidArgument},
      {"GetItemLiveConfig(null)", [&] { return pilot->GetItemLiveConfig("desk-01", nullptr); },
       kErrorInvalidArgument},
      {"ReadViewFindQRCode(null)", [&] { return pilot->ReadViewFindQRCode("c", "t", nullptr); },
       kErrorInvalidArgument},
      {"ReadViewFindNumCards(null)", [&] { return pilot->ReadViewFindNumCards("c", "t", nullptr); },
       kErrorInvalidArgument},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.call(), c.expected) << c.name;
  // Neither the null call nor the unconnected one may have filled the layout, so it still has its
  // initial kind.
  EXPECT_EQ(layout.kind, kLayoutKindNone);
  EXPECT_TRUE(capture.Lines().empty());
  // The instance is shared by the process, so it is destroyed here to keep this test's facade out
  // of the tests that follow.
  Pilot::DestroyInstance();
}

// Gives each test a facade connected in desk mode, plus the connection numbers and session id
// needed to tell the facade's requests and threads apart.
class FacadeOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slow captures, so that a capture is still running when the test looks.
    facade_test::UseScenario(R"({"seats": 4, "grid": {"rows": 1, "columns": 4},
                                 "device_mode": 0,
                                 "timings": {"queue_ms": 1500, "capture_ms": 300}})");
    // The scenario is set before this point because Initialize and Connect below already work
    // against the simulator that uses it.
    pilot_ = Pilot::GetInstance();
    ASSERT_NE(pilot_, nullptr);
    pilot_->SetCallbacks(Events::Table());
    ASSERT_EQ(pilot_->Initialize(ServiceFolder(), false, ""), kErrorOk);
    ASSERT_EQ(pilot_->Connect(kDeviceModeDesk, {1, 0, 0}, "{}", kHost, kPort, nullptr, 3000,
                              ZClientManager::kDefaultEcoIdleThreshold),
              kErrorOk);
    // Read only after Connect has succeeded, since the session's connections do not exist before.
    // Tests filter the journal by them: operations on control, layout and status polls on command,
    // documents on document.
    session_ = sim_.LastSession();
    // The facade's internal id, read through the test peer. The thread registry is searched by it,
    // and it appears in the error line for a missing client.
    session_id_ = PilotTestPeer(pilot_).session_id();
    // A zero here means no usable session was found, and filtering the journal by it would make
    // later checks meaningless, so the test stops at once.
    ASSERT_NE(session_.command, 0);
  }
  // The facade goes first so that lines written while it shuts down are searched for the password
  // as well.
  void TearDown() override {
    Pilot::DestroyInstance();
    ExpectNoLineShows(capture_, facade_test::kDefaultPassword);
  }

  // The control connection's calls from `from` on.
  std::vector<SimJournalEntry> ControlCalls(int64_t from) {
    // Background polls run on the other connections, so limiting the view to control lets a test
    // expect an exact number of requests.
    return CallsOn(sim_.Journal(), session_.control, from);
  }

  // Callers dereference the result at once, so this is for use only while the session's poll
  // threads are still registered.
  std::shared_ptr<ZThreadBase> PollThread(int32_t kind) {
    return ZThreadRegistry::Instance()->Find(kind, session_id_);
  }

  bool CaptureFinished() { return CaptureTasksManager::Instance()->IsAllCaptureTasksFinished(); }

  // Declared first, so it is built before the other members and destroyed after them, and the
  // capture covers their whole lifetime.
  ScopedLogCapture capture_;
  // Not owned through this pointer. The instance belongs to Pilot's static functions, and TearDown
  // ends it with DestroyInstance.
  Pilot* pilot_ = nullptr;
  PilotSimProcess sim_;
  vell_test::SimSession session_;
  std::string session_id_;
};

// Works through one table in order, and the order matters: a getter row reads back what an earlier
// setter row stored, as with the zoom rate 2.5 of desk-03 or the seat table {2, 3}.
TEST_F(FacadeOperationsTest, EveryOperationSendsItsRequestAndFillsItsOutArguments) {
  std::string url;
  ItemLiveConfig live_config;
  live_config.types = 1;
  live_config.zoom_rate = 2.5;
  ItemLiveConfig read_config;
  // A marker that differs from the 1 sent by the setter. It must survive the read, because the
  // getter fills in the zoom rate and leaves types alone.
  read_config.types = 42;
  // Longer than the expected answer on purpose. Ending with exactly {2, 3} proves that the list is
  // replaced, not appended to or partly overwritten.
  std::vector<int32_t> seats = {9, 9, 9};
  // The numbers start at -1, which the later checks do not accept, so an out-argument that was
  // never written shows up as a failure.
  double zoom_rate = -1;
  // The colour set and read back is 0x102030, which the request text shows in decimal: 16 * 65536
  // + 32 * 256 + 48 = 1056816. Setting it also sends the pure background flag as 1.
  int32_t color = -1;
  int32_t width = -1;
  int32_t height = -1;
  DeviceMode mode = kDeviceModeUnknown;
  Command command;
  // The number 5 reaches the wire as COMMAND_TYPE_UNKOWN, and the call still succeeds with its
  // data intact.
  command.type = 5;
  command.data = "k-y";
  struct Case {
    const char* method;
    std::function<Error()> call;
    // Pieces that must occur in the request text. An empty list leaves only the method name and
    // the header id to be checked.
    std::vector<std::string> request_parts;
    std::function<void()> check;
  };
  // GetDeviceMode appears twice because it accepts a null out-argument and still sends its
  // request, unlike the getters that refuse null.
  const Case cases[] = {
      {"GetDeviceMode",
       [&] { return pilot_->GetDeviceMode(&mode); },
       {},
       [&] { EXPECT_EQ(mode, kDeviceModeDesk); }},
      {"GetDeviceMode", [&] { return pilot_->GetDeviceMode(nullptr); }, {}, [] {}},
      {"StartItemLive",
       [&] { return pilot_->StartItemLive("desk-02", &url); },
       {"StartItemLiveRequest(item_id=desk-02, zoom_rate=0)"},
       [&] { EXPECT_NE(url.find("/item/desk-02"), std::string::npos) << url; }},
      {"StopItemLive",
       [&] { return pilot_->StopItemLive("desk-02"); },
       {"StopItemLiveRequest(item_id=desk-02)"},
       [] {}},
      {"SetItemLiveConfig",
       [&] { return pilot_->SetItemLiveConfig("desk-03", live_config); },
       {"SetItemLiveConfigRequest(types=1, item_id=desk-03, zoom_rate=2.5)"},
       [] {}},
      {"GetItemLiveConfig",
       [&] { return pilot_->GetItemLiveConfig("desk-03", &read_config); },
       {"GetItemLiveConfigRequest(item_id=desk-03)"},
       [&] {
         EXPECT_DOUBLE_EQ(read_config.zoom_rate, 2.5);
         // Still the caller's 42, although the setter row sent types=1 for the same desk.
         EXPECT_EQ(read_config.types, 42);
       }},
      {"AdjustDeviceAimTargetPosition",
       [&] { return pilot_->AdjustDeviceAimTargetPosition("desk-04", 3, -4); },
       {"AdjustDeviceAimTargetPositionRequest(item_id=desk-04, dx=3, dy=-4)"},
       [] {}},
      {"SetLayoutConfig",
       [&] {
         return pilot_->SetSeatTableSize({2, 3});
       },
       {"type=LAYOUT_CONFIG_TYPE_SEAT_TABLE_SIZE, seat_table_size=[2, 3], folder_zoom_rate=0, "
        "enable_folder_fusion_pure_bgd_color=0, folder_fusion_bgd_color=0, "
        "folder_fusion_size=Size(width=0, height=0), minimum_object_size=Size(width=0, "
        "height=0))"},
       [] {}},
      {"GetLayoutConfig",
       [&] { return pilot_->GetSeatTableSize(&seats); },
       {},
       [&] {
         EXPECT_EQ(seats, (std::vector<int32_t>{2, 3}));
       }},
      {"SetLayoutConfig",
       [&] { return pilot_->SetFusionBgdColor(0x102030); },
       {"type=LAYOUT_CONFIG_TYPE_FUSION_BGD_COLOR, seat_table_size=[], folder_zoom_rate=0, "
        "enable_folder_fusion_pure_bgd_color=1, folder_fusion_bgd_color=1056816, "
        "folder_fusion_size=Size(width=0, height=0)"},
       [] {}},
      {"GetLayoutConfig",
       [&] { return pilot_->GetFusionBgdColor(&color); },
       {},
       [&] { EXPECT_EQ(color, 0x102030); }},
      {"GetLayoutConfig",
       [&] { return pilot_->GetFusionObjectZoomRate(&zoom_rate); },
       {},
       [&] { EXPECT_GE(zoom_rate, 0.0); }},
      {"GetLayoutConfig",
       [&] { return pilot_->GetFusionSize(&width, &height); },
       {},
       [&] {
         EXPECT_GE(width, 0);
         EXPECT_GE(height, 0);
       }},
      {"SendCommand",
       [&] { return pilot_->SendCommand(command); },
       {"Command(type=COMMAND_TYPE_UNKOWN, data=k-y)"},
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Taken right before the call, so the journal view below starts after the requests of earlier
    // rows.
    const int64_t from = NextSeq(&sim_);
    EXPECT_EQ(c.call(), kErrorOk);
    const std::vector<SimJournalEntry> calls = ControlCalls(from);
    // An operation is one request, with no retry and no extra query. The check is fatal because
    // the next lines read calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, c.method);
    for (const std::string& part : c.request_parts)
      EXPECT_NE(calls[0].request.find(part), std::string::npos) << calls[0].request;
    // Every call carries a fresh header.
    EXPECT_TRUE(std::regex_search(calls[0].request, std::regex("id=[0-9a-f]{32}\\)")))
        << calls[0].request;
    // Runs after the call because the lambdas look at the out-arguments by reference.
    c.check();
  }
}

// Forces statuses on each operation in turn: 7 comes back as its own error code and 0 as the
// general kErrorFailed, so 0 is not a success. Further down, 2 maps to kErrorInvalidArgument and 5
// to its own code.
TEST_F(FacadeOperationsTest, ServiceStatusesMapAndLeaveTheOutArgumentsAlone) {
  for (const Operation& operation : FramedOperations()) {
    SCOPED_TRACE(operation.name);
    const std::string method = operation.method;
    ASSERT_TRUE(sim_.Do("status " + method + " 7"));
    EXPECT_EQ(operation.call(pilot_), kErrorServiceStatus7);
    ASSERT_TRUE(sim_.Do("status " + method + " 0"));
    EXPECT_EQ(operation.call(pilot_), kErrorFailed);
    // Clears the override before the next row, because rows share service methods and one row's
    // status would otherwise carry over.
    ASSERT_TRUE(sim_.Do("reset-faults"));
  }
  // Out arguments stay as the caller left them.
  ASSERT_TRUE(sim_.Do("status StartItemLive 2"));
  std::string url = "kept";
  EXPECT_EQ(pilot_->StartItemLive("desk-01", &url), kErrorInvalidArgument);
  EXPECT_EQ(url, "kept");
  ASSERT_TRUE(sim_.Do("status GetLayoutConfig 5"));
  // Two different negative values, so that a write to either one, or a swap of the two, would be
  // noticed.
  int32_t width = -7;
  int32_t height = -8;
  EXPECT_EQ(pilot_->GetFusionSize(&width, &height), kErrorServiceStatus5);
  EXPECT_EQ(width, -7);
  EXPECT_EQ(height, -8);
}

// 3 is the service's "not ready" status of the document poll; as the answer of any operation
// it is no success, and must never read as one.
TEST_F(FacadeOperationsTest, AStatusThatIsNoSuccessNeverReadsAsSuccess) {
  // Starts with the operations that work in desk mode. The fusion setters are appended behind them
  // because the loop changes the device mode when it reaches the first of these.
  std::vector<Operation> operations = FramedOperations();
  // The fusion setters, once a folder mode serves them.
  operations.push_back({"SetFusionObjectZoomRate", "SetLayoutConfig",
                        [](Pilot* p) { return p->SetFusionObjectZoomRate(1.5); }});
  // This entry and the next have no mode switch of their own. They rely on the folder mode set
  // just before SetFusionObjectZoomRate, so they must stay behind it.
  operations.push_back(
      {"SetFusionSize", "SetLayoutConfig", [](Pilot* p) { return p->SetFusionSize(3, 4); }});
  operations.push_back({"SetFusionMinimumObjectSize", "SetLayoutConfig",
                        [](Pilot* p) { return p->SetFusionMinimumObjectSize(2, 2); }});
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    if (std::string(operation.name) == "SetFusionObjectZoomRate") {
      // Done before the status is forced. The SetDeviceMode entry earlier in the table was
      // refused, so the session was still in desk mode up to here.
      ASSERT_EQ(pilot_->SetDeviceMode(kDeviceModeFolder), kErrorOk);
    }
    // The line carries the facade's name, not the service method: a refused SetSeatTableSize is
    // logged under that name although SetLayoutConfig was called. That is why exactly one line
    // matches per entry.
    const std::string line =
        std::string(operation.name) + " failed, the service answered with status 3";
    ASSERT_TRUE(sim_.Do("status " + std::string(operation.method) + " 3"));
    EXPECT_EQ(operation.call(pilot_), kErrorFailed);
    const std::vector<vell_test::CapturedLine> lines = capture_.Matching(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, 2);
    ASSERT_TRUE(sim_.Do("reset-faults"));
  }
  ASSERT_EQ(pilot_->SetDeviceMode(kDeviceModeDesk), kErrorOk);

  // What a success would have done is left undone.
  ASSERT_TRUE(sim_.Do("status StartItemLive 3"));
  std::string url = "kept";
  EXPECT_EQ(pilot_->StartItemLive("desk-01", &url), kErrorFailed);
  EXPECT_EQ(url, "kept");
  ASSERT_TRUE(sim_.Do("status GetItemLiveConfig 3"));
  ItemLiveConfig config;
  config.zoom_rate = -3.0;
  EXPECT_EQ(pilot_->GetItemLiveConfig("desk-01", &config), kErrorFailed);
  EXPECT_DOUBLE_EQ(config.zoom_rate, -3.0);
  ASSERT_TRUE(sim_.Do("status StartPatrolLive 3"));
  EXPECT_EQ(pilot_->StartPatrolLive(1, 2, 3), kErrorFailed);
  // Had the flag been set, the recovery would treat a live that never started as one to bring
  // back.
  EXPECT_FALSE(PilotTestPeer(pilot_).patrol_live());
  ASSERT_TRUE(sim_.Do("status EnableCaptureDocumentByGesture 3"));
  EXPECT_EQ(pilot_->EnableCaptureDocumentByGesture("g3", DeskTasks("g3"), false), kErrorFailed);
  EXPECT_TRUE(CaptureTasksManager::Instance()->GetCaptureTasks("g3").empty());
  // The switch to free polling belongs to a successful enable, so the document poll must still
  // wait for work.
  EXPECT_EQ(PollThread(kThreadKindDocuments)->GetMode(), kThreadModeOnDemand);

  // A capture order: no tasks kept, no start, no poll armed, and the next one is accepted.
  ASSERT_TRUE(sim_.Do("status CaptureDocuments 3"));
  int started = 0;
  // The start callback only counts, so a call made in spite of the refusal leaves a number above
  // zero.
  const CaptureDocumentsResult result =
      pilot_->CaptureDocuments("three", DeskTasks("three"), [&started] { ++started; });
  EXPECT_EQ(result.error, kErrorFailed);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(CaptureTasksManager::Instance()->GetCaptureTasks("three").empty());
  EXPECT_TRUE(CaptureFinished());
  EXPECT_EQ(PollThread(kThreadKindDocuments)->GetPending(), 0);
  EXPECT_EQ(PollThread(kThreadKindCaptureState)->GetPending(), 0);
  EXPECT_EQ(capture_.Count("CaptureDocuments failed, the service answered with status 3"), 1u);
  ASSERT_TRUE(sim_.Do("reset-faults"));
  EXPECT_EQ(pilot_->CaptureDocuments("after", DeskTasks("after"), {}).error, kErrorOk);
}

TEST_F(FacadeOperationsTest, MissingControlConnectionGivesInvalidArgumentWithAnErrorLine) {
  // The session id stays while the registry has dropped its connection.
  ZClientManager::Instance()->RemoveAll();
  // The session check passes, so the operations get as far as looking up the client, and that
  // lookup is what fails.
  ASSERT_TRUE(pilot_->IsConnected());
  const std::string line = "Failed to get client with id " + session_id_;
  size_t expected_lines = 0;
  for (const Operation& operation : FramedOperations()) {
    EXPECT_EQ(operation.call(pilot_), kErrorInvalidArgument) << operation.name;
    // The expected total grows by one per operation, 1 after the first and 2 after the second, so
    // both a missing line and a doubled one are caught at the operation that caused it.
    EXPECT_EQ(capture_.Count(line), ++expected_lines) << operation.name;
  }
  Layout layout;
  EXPECT_EQ(pilot_->GetLayout(LayoutParam(), &layout, 0), kErrorInvalidArgument);
  EXPECT_EQ(pilot_->CaptureDocuments("", DeskTasks("a"), {}).error, kErrorInvalidArgument);
  // GetLayout and CaptureDocuments use the same lookup and add one line each.
  EXPECT_EQ(capture_.Count(line), expected_lines + 2);
  for (const vell_test::CapturedLine& captured : capture_.Matching(line))
    EXPECT_EQ(captured.severity, vell::LOG_ERROR);
}

TEST_F(FacadeOperationsTest, FusionSettingsNeedAFolderModeAndSetDeviceModeMovesEverything) {
  int64_t from = NextSeq(&sim_);
  // The arguments here are valid and the session is up, so the desk mode is the only possible
  // reason for the refusals.
  EXPECT_EQ(pilot_->SetFusionObjectZoomRate(1.5), kErrorWrongDeviceMode);
  EXPECT_EQ(pilot_->SetFusionSize(3, 4), kErrorWrongDeviceMode);
  EXPECT_EQ(pilot_->SetFusionMinimumObjectSize(2, 2), kErrorWrongDeviceMode);
  // The mode is checked on the client side, before anything is sent.
  EXPECT_TRUE(ControlCalls(from).empty());

  // A refused switch changes nothing.
  ASSERT_TRUE(sim_.Do("status SetDeviceMode 2"));
  EXPECT_EQ(pilot_->SetDeviceMode(kDeviceModeFolder), kErrorInvalidArgument);
  // The facade takes over the new mode only after the service has accepted it, so the two do not
  // drift apart.
  EXPECT_EQ(PilotTestPeer(pilot_).device_mode(), kDeviceModeDesk);
  ASSERT_TRUE(sim_.Do("reset-faults"));

  from = NextSeq(&sim_);
  EXPECT_EQ(pilot_->SetDeviceMode(kDeviceModeFolder), kErrorOk);
  ASSERT_EQ(ControlCalls(from).size(), 1u);
  EXPECT_NE(ControlCalls(from)[0].request.find("device_mode=DEVICE_MODE_FOLDER"),
            std::string::npos);
  // The mode is held in three places: the facade, the state machine and the layout thread. One
  // accepted switch has to update them together, or the fusion checks and the layout polls would
  // follow different modes.
  EXPECT_EQ(PilotTestPeer(pilot_).device_mode(), kDeviceModeFolder);
  EXPECT_EQ(StateMachine::Instance()->GetLoginDeviceMode(), kDeviceModeFolder);
  std::shared_ptr<ZGetLayoutThread> layout_thread =
      ZThreadRegistry::Instance()->FindLayoutThread(session_id_);
  ASSERT_NE(layout_thread, nullptr);
  EXPECT_EQ(layout_thread->device_mode(), kDeviceModeFolder);

  from = NextSeq(&sim_);
  EXPECT_EQ(pilot_->SetFusionObjectZoomRate(1.5), kErrorOk);
  EXPECT_EQ(pilot_->SetFusionSize(3, 4), kErrorOk);
  // Width and height differ so that swapped fields would show in the request.
  EXPECT_EQ(pilot_->SetFusionMinimumObjectSize(2, 5), kErrorOk);
  // The requests stand in call order. Each fills just the fields of its own setting and leaves the
  // others at zero or empty, with the type telling which one is meant.
  const std::vector<SimJournalEntry> calls = ControlCalls(from);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].request.find("type=LAYOUT_CONFIG_TYPE_FUSION_OBJECT_ZOOM_RATE, "
                                  "seat_table_size=[], folder_zoom_rate=1.5,"),
            std::string::npos);
  EXPECT_NE(calls[1].request.find("type=LAYOUT_CONFIG_TYPE_FUSION_SIZE"), std::string::npos);
  EXPECT_NE(calls[1].request.find("folder_fusion_size=Size(width=3, height=4), "
                                  "minimum_object_size=Size(width=0, height=0)"),
            std::string::npos);
  EXPECT_NE(calls[2].request.find("folder_fusion_size=Size(width=0, height=0), "
                                  "minimum_object_size=Size(width=2, height=5)"),
            std::string::npos);

  // Dorv desk serves them too; the value passed is kept as given.
  EXPECT_EQ(pilot_->SetDeviceMode(kDeviceModeDorvDesk), kErrorOk);
  EXPECT_EQ(pilot_->SetFusionSize(3, 4), kErrorOk);
}

// In desk mode a missing layout is an error for the caller, unlike in folder mode, where the same
// situation gives kErrorOk.
TEST_F(FacadeOperationsTest, DeskLayoutComesOnlyOnceTheThreadHasOne) {
  LayoutParam param;
  // Differs from the default of 0, so it can be followed into the saved parameters and into the
  // poll's request text.
  param.row_space = 7;
  param.bgd_color = 0x0000ff;
  Layout layout;
  // A width no real layout has, which shows whether the facade wrote to the caller's layout.
  layout.width = -5;
  // No reply can arrive before the facade looks.
  ASSERT_TRUE(sim_.Do("hang GetDeskLayout"));
  EXPECT_EQ(pilot_->GetLayout(param, &layout, 0), kErrorNotConnected);
  EXPECT_EQ(layout.width, -5);
  // Without a layout nothing is remembered: the request flag stays off and the saved parameters
  // keep their defaults, row_space 0 and bgd_gain 75.
  EXPECT_FALSE(PilotTestPeer(pilot_).layout_requested());
  EXPECT_EQ(PilotTestPeer(pilot_).saved_layout_param().row_space, 0);
  EXPECT_EQ(PilotTestPeer(pilot_).saved_layout_param().bgd_gain, 75);

  ASSERT_TRUE(sim_.Do("release GetDeskLayout"));
  // The same call with time to wait. It returns once the released reply has reached the layout
  // thread, where a wait of 0 looks only once.
  EXPECT_EQ(pilot_->GetLayout(param, &layout, 10000), kErrorOk);
  EXPECT_EQ(layout.kind, kLayoutKindDesk);
  EXPECT_EQ(layout.items.size(), static_cast<size_t>(kSeats));
  EXPECT_TRUE(PilotTestPeer(pilot_).layout_requested());
  // Saved only now, together with the first layout that was actually delivered.
  EXPECT_EQ(PilotTestPeer(pilot_).saved_layout_param().row_space, 7);
  // Layout polls travel on the command connection, not on the control connection that carries the
  // operations.
  const std::vector<SimJournalEntry> polls =
      EntriesOf(CallsOn(sim_.Journal(), session_.command), "GetDeskLayout");
  ASSERT_FALSE(polls.empty());
  // Even the first poll carries row_space=7, so the thread sent none with default values before it
  // was given parameters.
  EXPECT_NE(polls[0].request.find("row_space=7, col_space=0"), std::string::npos);
  EXPECT_EQ(pilot_->GetLayout(param, nullptr, 0), kErrorInvalidArgument);
}

TEST_F(FacadeOperationsTest, FolderLayoutChecksItsParametersAndCountsAsHandedOver) {
  ASSERT_EQ(pilot_->SetDeviceMode(kDeviceModeFolder), kErrorOk);
  // These values sit on the edges of what is accepted: a gain of 1 and a blur ratio of 100 pass,
  // while the cases below show that 0 and 101 are refused for both.
  LayoutParam valid;
  valid.width = 800;
  valid.height = 600;
  valid.bgd_gain = 1;
  valid.blur_ratio = 100;
  struct Case {
    const char* name;
    // Changes one field of a valid set, so each refusal has a single cause.
    std::function<void(LayoutParam*)> spoil;
  };
  const Case cases[] = {
      {"width 0", [](LayoutParam* p) { p->width = 0; }},
      {"height 0", [](LayoutParam* p) { p->height = 0; }},
      {"gain 0", [](LayoutParam* p) { p->bgd_gain = 0; }},
      {"gain 101", [](LayoutParam* p) { p->bgd_gain = 101; }},
      {"blur 0", [](LayoutParam* p) { p->blur_ratio = 0; }},
      {"blur 101", [](LayoutParam* p) { p->blur_ratio = 101; }},
  };
  Layout layout;
  layout.width = -5;
  for (const Case& c : cases) {
    LayoutParam param = valid;
    c.spoil(&param);
    EXPECT_EQ(pilot_->GetLayout(param, &layout, 0), kErrorInvalidArgument) << c.name;
  }
  // Nothing was handed to the thread, so nothing was polled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The pause gives a wrongly started poll time to reach the journal. An immediate look could pass
  // while one was still on its way.
  EXPECT_TRUE(EntriesOf(sim_.Journal(), "GetFolderLayout").empty());

  ASSERT_TRUE(sim_.Do("hang GetFolderLayout"));
  // In folder mode kErrorOk with no wait means that the parameters were accepted and handed to the
  // thread. It does not say that the layout was filled, as the unchanged width of -5 shows.
  EXPECT_EQ(pilot_->GetLayout(valid, &layout, 0), kErrorOk);
  EXPECT_EQ(layout.width, -5);
  EXPECT_FALSE(PilotTestPeer(pilot_).layout_requested());
  // Accepted parameters alone are not saved. The width of 800 is kept only after the waiting call
  // below has brought a layout.
  EXPECT_EQ(PilotTestPeer(pilot_).saved_layout_param().width, 0);

  ASSERT_TRUE(sim_.Do("release GetFolderLayout"));
  EXPECT_EQ(pilot_->GetLayout(valid, &layout, 10000), kErrorOk);
  EXPECT_EQ(layout.kind, kLayoutKindFolder);
  EXPECT_TRUE(PilotTestPeer(pilot_).layout_requested());
  EXPECT_EQ(PilotTestPeer(pilot_).saved_layout_param().width, 800);
}

TEST_F(FacadeOperationsTest, LayoutNeedsAKnownDeviceModeAndALayoutThread) {
  // The service accepts the unknown mode here only through the override.
  ASSERT_TRUE(sim_.Do("status SetDeviceMode 1"));
  // The number 5 is sent as DEVICE_MODE_UNKNOWN. Status 1 is what counts as success, so the facade
  // adopts the mode and the calls below meet one that has no layout.
  ASSERT_EQ(pilot_->SetDeviceMode(static_cast<DeviceMode>(5)), kErrorOk);
  EXPECT_NE(ControlCalls(0).back().request.find("device_mode=DEVICE_MODE_UNKNOWN"),
            std::string::npos);
  Layout layout;
  // The layout thread still exists here, so it is the unknown mode that gives kErrorNotConnected.
  EXPECT_EQ(pilot_->GetLayout(LayoutParam(), &layout, 0), kErrorNotConnected);
  EXPECT_EQ(pilot_->SetFusionSize(3, 4), kErrorWrongDeviceMode);

  ZThreadRegistry::Instance()->StopAll();
  // The mode is still unknown, yet the error changes, so the thread is looked up before the mode
  // is considered.
  EXPECT_EQ(pilot_->GetLayout(LayoutParam(), &layout, 0), kErrorNoLayoutThread);
}

// Follows one capture from the idle state to its end and shows that a second order is refused in
// between and accepted afterwards.
TEST_F(FacadeOperationsTest, CaptureOrdersOneTaskPerDeskAndHoldsTheNextBack) {
  // The on-demand polls wait for work.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(EntriesOf(sim_.Journal(), "GetCapturedDocument").empty());
  EXPECT_TRUE(EntriesOf(sim_.Journal(), "GetCaptureStatus").empty());

  int started = 0;
  const std::vector<CaptureDocumentTask> tasks = DeskTasks("first");
  // An empty capture id asks the facade to make one: 32 lower-case hex digits, returned in the
  // result and written into each task of the request.
  const CaptureDocumentsResult result =
      pilot_->CaptureDocuments("", tasks, [&started] { ++started; });
  EXPECT_EQ(result.error, kErrorOk);
  EXPECT_TRUE(std::regex_match(result.capture_id, std::regex("[0-9a-f]{32}"))) << result.capture_id;
  // Read without waiting, so the start callback must have run by the time CaptureDocuments
  // returns.
  EXPECT_EQ(started, 1);
  // The tasks are kept under the generated id, which is how later states and documents find their
  // order.
  EXPECT_EQ(CaptureTasksManager::Instance()->GetCaptureTasks(result.capture_id).size(),
            tasks.size());

  const std::vector<SimJournalEntry> orders = EntriesOf(sim_.Journal(), "CaptureDocuments");
  // The four desks go out in one call that holds a request for each, not in four calls.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].connection, session_.control);
  const std::string& request = orders[0].request;
  // The opening bracket is part of the search text, so a longer name with the same beginning is
  // not counted.
  EXPECT_EQ(Occurrences(request, "CaptureDocumentRequest("), tasks.size());
  EXPECT_EQ(Occurrences(request, "capture_id=" + result.capture_id), tasks.size());
  EXPECT_EQ(Occurrences(request, "mark_document=0"), tasks.size());
  EXPECT_EQ(Occurrences(request, "timestamp=0,"), tasks.size());
  for (const CaptureDocumentTask& task : tasks) {
    // Checks neighbouring fields as one piece of text, which ties the values to this desk. No
    // marking was set, so mark_document is 0 and the parameter list is empty.
    EXPECT_NE(request.find("item_id=" + task.item_id +
                           ", timestamp=0, mark_document=0, mark_document_parameters="
                           "MarkDocumentParameters(parameters=[], type="),
              std::string::npos)
        << task.item_id;
    // The tail of the same task: for desk-02 it ends in split_document=1, for the other three in
    // 0.
    EXPECT_NE(request.find("document_image_width=0, document_image_height=0), task_id=" +
                           task.task_id + ", capture_id=" + result.capture_id +
                           ", split_document=" + (task.split_document ? "1" : "0") + ")"),
              std::string::npos)
        << task.item_id;
  }

  // Both on-demand polls start: documents on the document connection, status on the
  // command connection.
  EXPECT_TRUE(sim_.WaitForJournal(
      [&](const std::vector<SimJournalEntry>& entries) {
        // Filtering by connection makes the wait fail when a poll runs on the wrong one, even if
        // its method is right.
        return !EntriesOf(CallsOn(entries, session_.document), "GetCapturedDocument").empty() &&
               !EntriesOf(CallsOn(entries, session_.command), "GetCaptureStatus").empty();
      },
      10000));

  // Held back while the first runs, without a call.
  const CaptureDocumentsResult refused = pilot_->CaptureDocuments("second", tasks, {});
  // The first capture is surely still running, because the scenario holds it in the queue for 1500
  // ms.
  EXPECT_EQ(refused.error, kErrorCaptureInProgress);
  // An order held back by the facade returns no id, not even the "second" it was given. One
  // refused by the service returns its id, as the next test shows.
  EXPECT_TRUE(refused.capture_id.empty());
  EXPECT_EQ(capture_.Count("there is a capture task in progress"), 1u);
  EXPECT_EQ(EntriesOf(sim_.Journal(), "CaptureDocuments").size(), 1u);

  ASSERT_TRUE(WaitFor([&] { return CaptureFinished(); }, 30000));
  // A lower bound: at least one document has been delivered for each desk by the time the tasks
  // count as finished.
  EXPECT_GE(Events::documents().load(), kSeats);
  // The same id and tasks as in the refused order, so that refusal left nothing behind under
  // "second".
  const CaptureDocumentsResult next = pilot_->CaptureDocuments("second", tasks, {});
  EXPECT_EQ(next.error, kErrorOk);
  EXPECT_EQ(next.capture_id, "second");
}

// One unknown desk among valid ones refuses the whole order, so desk-01 is not captured either.
TEST_F(FacadeOperationsTest, RefusedCaptureLeavesNoTasksAndNoStart) {
  int started = 0;
  const CaptureDocumentsResult result = pilot_->CaptureDocuments(
      "refused", DeskTasks("x", {"desk-01", "desk-99"}), [&started] { ++started; });
  EXPECT_EQ(result.error, kErrorInvalidArgument);
  // The order reached the service, so the id it went out under is reported along with the error.
  EXPECT_EQ(result.capture_id, "refused");
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(CaptureTasksManager::Instance()->GetCaptureTasks("refused").empty());
  EXPECT_TRUE(CaptureFinished());
  // No work may stay pending on either poll, since no document or status will ever come for this
  // order.
  EXPECT_EQ(PollThread(kThreadKindDocuments)->GetPending(), 0);
  EXPECT_EQ(PollThread(kThreadKindCaptureState)->GetPending(), 0);
  EXPECT_EQ(pilot_->CaptureDocuments("accepted", DeskTasks("y"), {}).error, kErrorOk);
}

TEST_F(FacadeOperationsTest, MarkingParametersGoWithEveryTaskUntilCleared) {
  // Kept even when the service refuses them.
  ASSERT_TRUE(sim_.Do("status SetMarkDocumentParameters 2"));
  EXPECT_EQ(pilot_->SetMarkDocumentParameters(SomeMarking()), kErrorInvalidArgument);
  // The facade stores the parameters whatever the service answers, and capture orders take them
  // from that stored copy.
  EXPECT_EQ(PilotTestPeer(pilot_).mark_type(), 1);
  ASSERT_TRUE(sim_.Do("reset-faults"));

  ASSERT_EQ(pilot_->CaptureDocuments("marked", DeskTasks("m"), {}).error, kErrorOk);
  const std::string marked = EntriesOf(sim_.Journal(), "CaptureDocuments").back().request;
  // Four matches mean that each task carries the complete parameters, not one copy for the order
  // as a whole.
  EXPECT_EQ(Occurrences(marked,
                        "mark_document=1, mark_document_parameters=MarkDocumentParameters("
                        "parameters=[MarkDocumentParameter(standard_answer=B, "
                        "answer_polygon=[Point(x=1, y=2), Point(x=30, y=2), "
                        "Point(x=30, y=40)], answer_type=ANSWER_TYPE_MULTI_SELECTION, "
                        "answer_no=3)], type=MARK_TYPE_EXAMINATION_ANSWER_SHEET"),
            static_cast<size_t>(kSeats));
  // Ends the running capture. Otherwise the second order would be refused with
  // kErrorCaptureInProgress and the last journal entry would still be the marked one.
  ASSERT_EQ(pilot_->StopCaptureAll(), kErrorOk);

  EXPECT_EQ(pilot_->ClearMarkDocumentParameters(), kErrorOk);
  // A mark type of -1 means that no marking is stored, and the next order goes out with
  // mark_document=0.
  EXPECT_EQ(PilotTestPeer(pilot_).mark_type(), -1);
  ASSERT_EQ(pilot_->CaptureDocuments("plain", DeskTasks("p"), {}).error, kErrorOk);
  const std::string plain = EntriesOf(sim_.Journal(), "CaptureDocuments").back().request;
  EXPECT_EQ(Occurrences(plain,
                        "mark_document=0, mark_document_parameters=MarkDocumentParameters("
                        "parameters=[], type="),
            static_cast<size_t>(kSeats));
}

TEST_F(FacadeOperationsTest, GestureCaptureSwitchesBothOnDemandPolls) {
  // Reads both modes at once, documents first and capture state second, because the two polls must
  // switch together.
  auto modes = [&] {
    return std::vector<int32_t>{PollThread(kThreadKindDocuments)->GetMode(),
                                PollThread(kThreadKindCaptureState)->GetMode()};
  };
  const std::vector<int32_t> on_demand = {kThreadModeOnDemand, kThreadModeOnDemand};
  const std::vector<int32_t> free = {kThreadModeFree, kThreadModeFree};
  EXPECT_EQ(modes(), on_demand);

  int64_t from = NextSeq(&sim_);
  // The last argument tells whether to skip the request. With false the service has to agree
  // before the polls change.
  EXPECT_EQ(pilot_->EnableCaptureDocumentByGesture("gesture-1", DeskTasks("g"), false), kErrorOk);
  ASSERT_EQ(ControlCalls(from).size(), 1u);
  EXPECT_NE(ControlCalls(from)[0].request.find("max_capture_count=0"), std::string::npos);
  EXPECT_EQ(modes(), free);
  // Gesture captures start without an order from the caller, so their id has to be current from
  // the moment they are enabled.
  EXPECT_EQ(CaptureTasksManager::Instance()->GetCurrentCaptureId(), "gesture-1");

  // A refused switch back keeps free polling.
  ASSERT_TRUE(sim_.Do("status DisableCaptureDocumentByGesture 2"));
  EXPECT_EQ(pilot_->DisableCaptureDocumentByGesture(false), kErrorInvalidArgument);
  // The service may still deliver gesture captures after a refused disable, so going back to
  // on-demand polling could leave them unfetched.
  EXPECT_EQ(modes(), free);
  ASSERT_TRUE(sim_.Do("reset-faults"));

  EXPECT_EQ(pilot_->DisableCaptureDocumentByGesture(false), kErrorOk);
  EXPECT_EQ(modes(), on_demand);
  // An empty current id marks that no gesture capture is active.
  EXPECT_EQ(CaptureTasksManager::Instance()->GetCurrentCaptureId(), "");

  // Told to skip the request: nothing is sent, the polls switch all the same.
  from = NextSeq(&sim_);
  EXPECT_EQ(pilot_->EnableCaptureDocumentByGesture("gesture-2", DeskTasks("h"), true), kErrorOk);
  EXPECT_EQ(modes(), free);
  EXPECT_EQ(pilot_->DisableCaptureDocumentByGesture(true), kErrorOk);
  EXPECT_EQ(modes(), on_demand);
  // Covers both the enable and the disable since `from`, neither of which may have used the
  // control connection.
  EXPECT_TRUE(ControlCalls(from).empty());

  // A refused enable switches nothing.
  ASSERT_TRUE(sim_.Do("status EnableCaptureDocumentByGesture 5"));
  EXPECT_EQ(pilot_->EnableCaptureDocumentByGesture("gesture-3", DeskTasks("i"), false),
            kErrorServiceStatus5);
  EXPECT_EQ(modes(), on_demand);
  EXPECT_EQ(CaptureTasksManager::Instance()->GetCurrentCaptureId(), "");
}

TEST_F(FacadeOperationsTest, StopCaptureAllFreesTheCaptureAndBothPolls) {
  ASSERT_EQ(pilot_->CaptureDocuments("stopped", DeskTasks("s"), {}).error, kErrorOk);
  // Makes sure there is something to stop. The queue time of the scenario keeps the capture from
  // finishing on its own first.
  ASSERT_FALSE(CaptureFinished());
  EXPECT_EQ(pilot_->StopCaptureAll(), kErrorOk);
  EXPECT_TRUE(CaptureFinished());
  // Stopped tasks are not removed but moved to a final state without a document, which is why the
  // manager reports them as finished.
  for (const auto& task : CaptureTasksManager::Instance()->GetCaptureTasks("stopped"))
    EXPECT_EQ(task->state, TASK_STATE_DONE_EMPTY) << task->item_id;
  // Work left pending would keep a poll asking for documents or states of a capture that no longer
  // runs.
  EXPECT_EQ(PollThread(kThreadKindDocuments)->GetPending(), 0);
  EXPECT_EQ(PollThread(kThreadKindCaptureState)->GetPending(), 0);
  EXPECT_EQ(pilot_->CaptureDocuments("next", DeskTasks("n"), {}).error, kErrorOk);
}

TEST_F(FacadeOperationsTest, PatrolLiveIsRememberedForTheRecovery) {
  const int64_t from = NextSeq(&sim_);
  EXPECT_EQ(pilot_->StartPatrolLive(8, 8, 255), kErrorOk);
  EXPECT_NE(ControlCalls(from)[0].request.find(
                "StartPatrolLiveRequest(row_space=8, col_space=8, bgd_color=255)"),
            std::string::npos);
  EXPECT_TRUE(PilotTestPeer(pilot_).patrol_live());
  // The order is row space, column space, background colour, the same as in the call.
  EXPECT_EQ(PilotTestPeer(pilot_).patrol_param(), (std::vector<int32_t>{8, 8, 255}));

  ASSERT_TRUE(sim_.Do("status StartPatrolLive 2"));
  EXPECT_EQ(pilot_->StartPatrolLive(1, 2, 3), kErrorInvalidArgument);
  // The refused second start with 1, 2, 3 must not replace the values of the live that is still
  // running.
  EXPECT_EQ(PilotTestPeer(pilot_).patrol_param(), (std::vector<int32_t>{8, 8, 255}));
  ASSERT_TRUE(sim_.Do("reset-faults"));

  EXPECT_EQ(pilot_->StopPatrolLive(), kErrorOk);
  EXPECT_FALSE(PilotTestPeer(pilot_).patrol_live());
  // Stopping clears only the flag and keeps the values, so the flag alone decides whether there is
  // a live to bring back.
  EXPECT_EQ(PilotTestPeer(pilot_).patrol_param(), (std::vector<int32_t>{8, 8, 255}));
}

TEST_F(FacadeOperationsTest, ViewFinderReadsAppendToTheCallersLists) {
  // Two entries already in the list show where the new one lands: it must come third, with both of
  // these untouched.
  std::vector<NumCard> cards(2);
  cards[0].id = "first";
  cards[1].id = "second";
  ASSERT_TRUE(sim_.Do("raw ReadViewFindNumCards enum"));
  EXPECT_EQ(pilot_->ReadViewFindNumCards("cap", "task", &cards), kErrorOk);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].id, "first");
  EXPECT_EQ(cards[1].id, "second");
  EXPECT_EQ(cards[2].type, -1);  // the unknown card type

  ViewFindQRCodeResult codes;
  // One entry put there by the caller. This answer adds no codes, so the size stays at 1 and the
  // entry keeps its text, while the capture and task ids are filled in.
  codes.item_qrcodes.resize(1);
  codes.item_qrcodes[0].qrcode.text = "kept";
  EXPECT_EQ(pilot_->ReadViewFindQRCode("cap", "task", &codes), kErrorOk);
  EXPECT_EQ(codes.capture_id, "cap");
  EXPECT_EQ(codes.task_id, "task");
  ASSERT_EQ(codes.item_qrcodes.size(), 1u);
  EXPECT_EQ(codes.item_qrcodes[0].qrcode.text, "kept");
  // The QR code read was the last operation, so its request is the last one on the control
  // connection.
  EXPECT_NE(ControlCalls(0).back().request.find(
                "ReadViewFindQRCodeRequest(capture_id=cap, task_id=task)"),
            std::string::npos);
}

}  // namespace
}  // namespace pilot

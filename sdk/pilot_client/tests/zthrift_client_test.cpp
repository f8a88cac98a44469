// ZThriftClient against the device service simulator over real sockets: the wrappers, their
// touch and observer rules, exceptions, loss detection and broken connections.
#include "client/ZThriftClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "platform/clock.h"
#include "state_machine.h"
#include "support/log_capture.h"
#include "support/pilot_sim_helper.h"
#include "zthrift_client_calls.h"

namespace pilot {
namespace {

using Clock = std::chrono::steady_clock;
using vell_test::CapturedLine;
using vell_test::EntriesOf;
using vell_test::MessageOf;
using vell_test::PilotSimProcess;
using vell_test::ScopedLogCapture;
using vell_test::SimJournalEntry;

// Counts calls of on_disconnected; the callback disconnects the client, as recovery does.
struct LossProbe {
  std::shared_ptr<ZClient> client;
  std::atomic<int> calls{0};
  // Plain fields are enough here: the callback writes them before it fulfils the promise, and the
  // test reads them after WaitForCall, which orders the two threads.
  std::thread::id thread;
  bool disconnected = false;
  std::promise<void> done;

  static void OnDisconnected(void* user_data) {
    auto* probe = static_cast<LossProbe*>(user_data);
    probe->thread = std::this_thread::get_id();
    // Joins the loss detection: this would never return on the loss detection's own thread.
    probe->disconnected = probe->client->Disconnect();
    // Only the first call fulfils the promise, because a second set_value would throw
    // std::future_error. Later calls still raise the counter, so a test can notice a loss reported
    // twice.
    if (++probe->calls == 1)
      probe->done.set_value();
  }

  // Usable once per probe, since get_future throws when asked a second time. A callback that never
  // comes gives false after ten seconds instead of a hanging test.
  bool WaitForCall() {
    return done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
};

// Records the hooks a client calls and what reached them.
class RecordingObserver : public ZClient::Observer {
 public:
  void OnConnected(ZClient* /*client*/) override { hooks.push_back("OnConnected"); }
  void OnDisconnected(ZClient* /*client*/) override { hooks.push_back("OnDisconnected"); }
  void OnGetDeskLayout(const pilot_types_v2::LayoutResult& result,
                       const pilot_types_v2::GetDeskLayoutRequest& request) override {
    hooks.push_back("OnGetDeskLayout");
    desk_items = result.items.size();
    desk_row_space = request.row_space;
  }
  void OnGetFolderLayout(const pilot_types_v2::LayoutResult& /*result*/,
                         const pilot_types_v2::GetFolderLayoutRequest& /*request*/) override {
    hooks.push_back("OnGetFolderLayout");
  }
  void OnCaptureDocuments(const pilot_types_v2::CaptureDocumentsRequest& /*request*/) override {
    hooks.push_back("OnCaptureDocuments");
  }
  void OnGetCapturedDocument(const pilot_types_v2::DocumentResult& /*result*/) override {
    hooks.push_back("OnGetCapturedDocument");
  }
  void OnGetCaptureStatus(const pilot_types_v2::CaptureStatusResult& /*result*/) override {
    hooks.push_back("OnGetCaptureStatus");
  }

  // Hook names in call order. The test compares the whole list at its end, so an extra, missing or
  // misplaced hook fails as well.
  std::vector<std::string> hooks;
  size_t desk_items = 0;
  int32_t desk_row_space = 0;
};

class ZThriftClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
  }
  // gtest runs this even when SetUp failed, hence the check that there is a simulator to talk to.
  void TearDown() override {
    if (sim_.running())
      sim_.Do("release *");
  }

  // Without arguments the client gets no loss callback, and the tests expect no loss detection
  // from it. A probe passed as user_data travels as a raw pointer, so it must outlive the
  // connection.
  ConnectParam Param(void (*on_disconnected)(void*) = nullptr, void* user_data = nullptr) {
    ConnectParam param;
    param.host = "127.0.0.1";
    param.port = static_cast<uint16_t>(sim_.port());
    param.on_disconnected = on_disconnected;
    param.user_data = user_data;
    return param;
  }

  std::shared_ptr<ZClient> Connected(bool is_control) {
    std::shared_ptr<ZClient> client = ZClient::Create(is_control);
    // EXPECT rather than ASSERT, as ASSERT returns without a value and can't be used in a function
    // that returns one. A test therefore goes on with an unconnected client after a failure here.
    EXPECT_TRUE(client->Connect(Param()));
    return client;
  }

  // Looks through the whole journal, so an entry from before the call satisfies it at once. Clear
  // the journal first if only a new call should count.
  bool WaitForMethod(const std::string& method) {
    return sim_.WaitForJournal(
        [&](const std::vector<SimJournalEntry>& entries) {
          return !EntriesOf(entries, method).empty();
        },
        10000);
  }

  PilotSimProcess sim_;
};

TEST_F(ZThriftClientTest, ConnectAgainFailsAndTheIdOutlivesReconnects) {
  std::shared_ptr<ZClient> client = ZClient::Create(true);
  EXPECT_TRUE(client->GetId().empty());
  ASSERT_TRUE(client->Connect(Param()));
  const std::string id = client->GetId();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(client->GetHost(), "127.0.0.1");
  EXPECT_EQ(client->GetPort(), sim_.port());

  // The refused second Connect must leave the first connection alone, which the Ping and the
  // unchanged id below show.
  EXPECT_FALSE(client->Connect(Param()));
  pilot_types_v2::Result pong;
  EXPECT_TRUE(client->Ping(pong));
  EXPECT_EQ(client->GetId(), id);

  EXPECT_TRUE(client->Disconnect());
  EXPECT_FALSE(client->IsConnected());
  // With nothing left to disconnect the answer is false, while host and port have gone back to
  // empty and 0. Only the id stays for the next Connect.
  EXPECT_FALSE(client->Disconnect());
  EXPECT_TRUE(client->GetHost().empty());
  EXPECT_EQ(client->GetPort(), 0);
  ASSERT_TRUE(client->Connect(Param()));
  EXPECT_EQ(client->GetId(), id);
  EXPECT_TRUE(client->SetRecvTimeout(200));
  EXPECT_TRUE(client->Ping(pong));
}

TEST_F(ZThriftClientTest, EveryWrapperSendsItsMethodWithAFreshHeaderUnderTheTouchRule) {
  std::shared_ptr<ZClient> client = Connected(true);
  // Drops what connecting has left in the journal, so that the list of methods can be compared
  // with the calls made below for exact equality, order and repeats included.
  ASSERT_TRUE(sim_.Do("journal-clear"));
  const int64_t start = vell::platform::SystemTimeIn100ns();
  std::vector<std::string> sent;
  for (const WrapperCall& call : AllWrapperCalls()) {
    // Read anew before each call, as the touch rule is judged per wrapper: a touching one must
    // move the stamp strictly forward, any other must leave it exactly as it was.
    const int64_t before = client->last_activity();
    call.call(*client);
    if (call.touches)
      EXPECT_GT(client->last_activity(), before) << call.method;
    else
      EXPECT_EQ(client->last_activity(), before) << call.method;
    // StopCapture is called like the rest but never reaches the service, so the journal must not
    // contain it.
    if (call.method != "StopCapture")
      sent.push_back(call.method);
  }
  const int64_t end = vell::platform::SystemTimeIn100ns();

  std::vector<std::string> journal_methods;
  std::set<std::string> ids;
  const std::regex header("Request\\(timestamp=([0-9]+), id=([0-9a-f]{32})\\)");
  for (const SimJournalEntry& entry : sim_.Journal()) {
    journal_methods.push_back(entry.method);
    // GetDeviceMetadata and Ping take nothing but the reply and so have no header to check; Login
    // is passed over too. All three still count in the order comparison, since their names were
    // recorded above.
    if (entry.method == "GetDeviceMetadata" || entry.method == "Ping" || entry.method == "Login")
      continue;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(entry.request, match, header)) << entry.request;
    const int64_t timestamp = std::stoll(match[1]);
    EXPECT_GE(timestamp, start) << entry.method;
    EXPECT_LE(timestamp, end) << entry.method;
    // insert reports false for an id already in the set, so two calls that share a header id fail
    // here.
    EXPECT_TRUE(ids.insert(match[2]).second) << entry.method;
  }
  EXPECT_EQ(journal_methods, sent);
}

TEST_F(ZThriftClientTest, EcoSwitchStampsAndSetsTheFlagOnlyWhenAccepted) {
  std::shared_ptr<ZClient> client = Connected(true);
  pilot_types_v2::Result reply;
  pilot_types_v2::SetEnableEcoModeRequest on;
  on.enable_eco_mode = true;
  ASSERT_TRUE(client->SetEnableEcoMode(reply, MakeRequest(""), on));
  EXPECT_TRUE(client->eco_enabled());
  const int64_t stamped = client->last_activity();
  EXPECT_GT(stamped, 0);

  // The refused request asks for off, as its flag is false by default. A wrapper that copied the
  // flag before looking at the status would turn eco_enabled false here, and one that stamped
  // every call would move last_activity.
  ASSERT_TRUE(sim_.Do("status SetEnableEcoMode 2"));
  EXPECT_FALSE(
      client->SetEnableEcoMode(reply, MakeRequest(""), pilot_types_v2::SetEnableEcoModeRequest()));
  EXPECT_TRUE(client->eco_enabled());
  EXPECT_EQ(client->last_activity(), stamped);

  ASSERT_TRUE(sim_.Do("status SetEnableEcoMode clear"));
  EXPECT_TRUE(
      client->SetEnableEcoMode(reply, MakeRequest(""), pilot_types_v2::SetEnableEcoModeRequest()));
  EXPECT_FALSE(client->eco_enabled());
}

TEST_F(ZThriftClientTest, ObserversHearOnlyAcceptedRepliesAndTheStateKeepsTheLayout) {
  RecordingObserver observer;
  std::shared_ptr<ZClient> client = ZClient::Create(false);
  client->AddObserver(&observer);
  ASSERT_TRUE(client->Connect(Param()));

  pilot_types_v2::LayoutResult layout;
  pilot_types_v2::GetDeskLayoutRequest desk_request;
  desk_request.row_space = 12;
  ASSERT_TRUE(client->GetDeskLayout(layout, MakeRequest(""), desk_request));
  EXPECT_EQ(observer.desk_items, layout.items.size());
  EXPECT_EQ(observer.desk_row_space, 12);
  // The state machine is one instance for the whole process, so the check follows directly on the
  // call that stored the layout.
  EXPECT_EQ(StateMachine::Instance()->GetDeskLayoutResult(), layout);
  EXPECT_EQ(layout.items.size(), 48u);

  // Not accepted: no hook, and the stored layout stays.
  ASSERT_TRUE(sim_.Do("status GetDeskLayout 2"));
  pilot_types_v2::LayoutResult refused;
  EXPECT_FALSE(client->GetDeskLayout(refused, MakeRequest(""), desk_request));
  EXPECT_EQ(StateMachine::Instance()->GetDeskLayoutResult(), layout);

  // Nothing ready (3) is success without a hook; a document reply (1) reaches it once.
  pilot_types_v2::DocumentResult documents;
  EXPECT_TRUE(client->GetCapturedDocument(documents, MakeRequest("")));
  EXPECT_EQ(documents.result.error, 3);
  ASSERT_TRUE(sim_.Do("status GetCapturedDocument 1"));
  EXPECT_TRUE(client->GetCapturedDocument(documents, MakeRequest("")));
  ASSERT_TRUE(sim_.Do("status GetCapturedDocument 2"));
  EXPECT_FALSE(client->GetCapturedDocument(documents, MakeRequest("")));

  // StopCapture sends nothing.
  pilot_types_v2::Result stopped;
  EXPECT_FALSE(client->StopCapture(stopped, MakeRequest(""), pilot_types_v2::StopCaptureRequest()));
  EXPECT_TRUE(EntriesOf(sim_.Journal(), "StopCapture").empty());

  // The observer is removed only after Disconnect, otherwise OnDisconnected would be missing from
  // the list.
  EXPECT_TRUE(client->Disconnect());
  client->RemoveObserver(&observer);
  // Two desk calls, one accepted and one refused, leave one OnGetDeskLayout. Three document calls
  // with status 3, 1 and 2 leave one OnGetCapturedDocument, although the first two both returned
  // true.
  EXPECT_EQ(observer.hooks, (std::vector<std::string>{"OnConnected", "OnGetDeskLayout",
                                                      "OnGetCapturedDocument", "OnDisconnected"}));
}

// Keeps what one document hook saw, as it saw it.
class DocumentObserver : public ZClient::Observer {
 public:
  void OnGetCapturedDocument(const pilot_types_v2::DocumentResult& result) override {
    seen.push_back(result);
  }
  // Copies made inside the hook, so later changes to the caller's reply can't alter what is
  // compared.
  std::vector<pilot_types_v2::DocumentResult> seen;
};

// The document hook gets the caller's reply itself, not a copy: every observer, in turn,
// sees all of it, page bytes included, exactly as the caller gets it back.
TEST_F(ZThriftClientTest, DocumentObserversSeeTheWholeReplyTheCallerGets) {
  DocumentObserver first;
  DocumentObserver second;
  std::shared_ptr<ZClient> client = Connected(false);
  client->AddObserver(&first);
  client->AddObserver(&second);

  pilot_types_v2::CaptureDocumentsRequest order;
  pilot_types_v2::CaptureDocumentRequest task;
  task.item_id = "desk-02";
  task.task_id = "t2";
  task.capture_id = "cap";
  order.tasks.push_back(task);
  pilot_types_v2::Result accepted;
  ASSERT_TRUE(client->CaptureDocuments(accepted, MakeRequest(""), order));

  pilot_types_v2::DocumentResult reply;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The page isn't ready at once: status 3 means ask again, every 20 ms for up to ten seconds. If
  // it is still 3 by then, the loop ends and the check for status 1 fails.
  do {
    // Each poll starts from an empty reply, because reading a Thrift struct sets the fields that
    // arrive and doesn't clear those that don't.
    reply = pilot_types_v2::DocumentResult();
    ASSERT_TRUE(client->GetCapturedDocument(reply, MakeRequest("")));
    if (reply.result.error == 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (reply.result.error == 3 && std::chrono::steady_clock::now() < until);
  ASSERT_EQ(reply.result.error, 1);
  ASSERT_EQ(reply.documents.size(), 1u);
  ASSERT_EQ(reply.documents[0].document_datas.size(), 1u);
  // More than 1000 bytes of image, so the comparisons below cover real page data and not just an
  // empty field.
  EXPECT_GT(reply.documents[0].document_datas[0].image_data.size(), 1000u);

  client->RemoveObserver(&first);
  client->RemoveObserver(&second);
  // One entry each, even if several polls were needed: replies with status 3 must not have reached
  // the observers.
  ASSERT_EQ(first.seen.size(), 1u);
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_TRUE(first.seen[0] == reply);
  EXPECT_TRUE(second.seen[0] == reply);
}

// For each hook: whether a Ping of another thread on the same client could finish while the
// hook ran, that is, whether the hook ran without the call mutex.
class MutexProbe : public ZClient::Observer {
 public:
  MutexProbe(ZClient* client, PilotSimProcess* sim) : client_(client), sim_(sim) {}
  // Joins here and not in Probe, because a Ping started from a hook that holds the call mutex
  // can't finish until that hook has returned; joining inside the hook would deadlock. The threads
  // use a raw client pointer, so the probe must go before the client does.
  ~MutexProbe() {
    for (std::thread& thread : threads_)
      thread.join();
  }

  void OnConnected(ZClient* /*client*/) override { Probe("OnConnected"); }
  void OnGetDeskLayout(const pilot_types_v2::LayoutResult& /*result*/,
                       const pilot_types_v2::GetDeskLayoutRequest& /*request*/) override {
    Probe("OnGetDeskLayout");
  }
  void OnGetFolderLayout(const pilot_types_v2::LayoutResult& /*result*/,
                         const pilot_types_v2::GetFolderLayoutRequest& /*request*/) override {
    Probe("OnGetFolderLayout");
  }
  void OnCaptureDocuments(const pilot_types_v2::CaptureDocumentsRequest& /*request*/) override {
    // Reads the simulator's journal while the hook is still running, which shows whether the
    // request went out before or after the observers were told.
    capture_sent_before_hook = !EntriesOf(sim_->Journal(), "CaptureDocuments").empty();
    Probe("OnCaptureDocuments");
  }
  void OnGetCapturedDocument(const pilot_types_v2::DocumentResult& /*result*/) override {
    Probe("OnGetCapturedDocument");
  }
  void OnGetCaptureStatus(const pilot_types_v2::CaptureStatusResult& /*result*/) override {
    Probe("OnGetCaptureStatus");
  }

  std::map<std::string, bool> free_of_mutex;
  // Starts as true so that the test also fails when the hook never runs.
  bool capture_sent_before_hook = true;

 private:
  // Starts a Ping on another thread and waits up to 1500 ms for it. A hook called without the
  // mutex moves on as soon as the Ping returns; one called under it uses up the full wait and is
  // recorded as false. A hook that runs twice keeps only its last result.
  void Probe(const std::string& hook) {
    // Shared with the thread, since a blocked Ping sets the flag after this function has returned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ZClient* client = client_;
    threads_.emplace_back([client, finished] {
      pilot_types_v2::Result reply;
      client->Ping(reply);
      *finished = true;
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1500);
    while (!*finished && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    free_of_mutex[hook] = *finished;
  }

  ZClient* client_;
  PilotSimProcess* sim_;
  std::vector<std::thread> threads_;
};

TEST_F(ZThriftClientTest, ConnectAndCaptureNotifyUnderTheCallMutexTheOthersAfterIt) {
  std::shared_ptr<ZClient> client = ZClient::Create(true);
  {
    // The inner scope ends the probe before Disconnect, so its leftover Pings are joined while the
    // client is still connected.
    MutexProbe probe(client.get(), &sim_);
    client->AddObserver(&probe);
    ASSERT_TRUE(client->Connect(Param()));
    // Status 1 makes the service answer these three with a reply that reaches the hooks. By
    // default GetCapturedDocument, for one, answers 3 and would call none.
    ASSERT_TRUE(sim_.Do("status GetFolderLayout 1"));
    ASSERT_TRUE(sim_.Do("status GetCapturedDocument 1"));
    ASSERT_TRUE(sim_.Do("status GetCaptureStatus 1"));

    pilot_types_v2::Result result;
    pilot_types_v2::CaptureDocumentsRequest capture;
    capture.tasks.resize(1);
    // The result is left unchecked: what counts is that the hook runs, and that it runs before the
    // request is sent.
    client->CaptureDocuments(result, MakeRequest(""), capture);
    pilot_types_v2::LayoutResult layout;
    EXPECT_TRUE(client->GetDeskLayout(layout, MakeRequest(""), {}));
    EXPECT_TRUE(client->GetFolderLayout(layout, MakeRequest(""), {}));
    pilot_types_v2::DocumentResult documents;
    EXPECT_TRUE(client->GetCapturedDocument(documents, MakeRequest("")));
    pilot_types_v2::CaptureStatusResult statuses;
    EXPECT_TRUE(client->GetCaptureStatus(statuses, MakeRequest("")));
    client->RemoveObserver(&probe);

    EXPECT_FALSE(probe.capture_sent_before_hook);
    // The whole map is compared, so a hook that never ran fails as a missing key. The two false
    // entries each cost the full 1500 ms.
    EXPECT_EQ(probe.free_of_mutex, (std::map<std::string, bool>{{"OnConnected", false},
                                                                {"OnCaptureDocuments", false},
                                                                {"OnGetDeskLayout", true},
                                                                {"OnGetFolderLayout", true},
                                                                {"OnGetCapturedDocument", true},
                                                                {"OnGetCaptureStatus", true}}));
  }
  EXPECT_TRUE(client->Disconnect());
}

TEST_F(ZThriftClientTest, ServiceExceptionLogsOneErrorAndLeavesTheConnectionUsable) {
  std::shared_ptr<ZClient> client = Connected(false);
  ASSERT_TRUE(sim_.Do("throw GetDeviceMode 3"));
  {
    ScopedLogCapture capture;
    pilot_types_v2::DeviceModeResult mode;
    EXPECT_FALSE(client->GetDeviceMode(mode, MakeRequest("")));
    const std::vector<CapturedLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, vell::LOG_ERROR);
    EXPECT_NE(MessageOf(lines[0].text).find("service has thrown"), std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find("ZThriftClient.cpp("), std::string::npos) << lines[0].text;
  }
  // An exception arrives as a complete message, so the stream is at a clean boundary and the next
  // call can use it, unlike after a truncated reply.
  pilot_types_v2::Result pong;
  EXPECT_TRUE(client->Ping(pong));

  // After an exception three wrappers report the reply as the call left it; here the
  // caller's reply already said 1.
  struct Case {
    std::string method;
    std::function<bool()> call;
    bool expected;
  };
  // Every case presets 1 in its own reply. The first three return true because that 1 is still
  // there after the exception; GetDeviceMode returns false in spite of it and serves as the
  // contrast.
  const std::vector<Case> cases = {
      {"GetDeviceMetadata",
       [&] {
         pilot_types_v2::DeviceMetadataResult reply;
         reply.result.error = 1;
         return client->GetDeviceMetadata(reply);
       },
       true},
      {"SetItemLiveConfig",
       [&] {
         pilot_types_v2::Result reply;
         reply.error = 1;
         return client->SetItemLiveConfig(reply, MakeRequest(""), {});
       },
       true},
      {"GetItemLiveConfig",
       [&] {
         pilot_types_v2::ItemLiveConfigResult reply;
         reply.result.error = 1;
         return client->GetItemLiveConfig(reply, MakeRequest(""), {});
       },
       true},
      {"GetDeviceMode",
       [&] {
         pilot_types_v2::DeviceModeResult reply;
         reply.result.error = 1;
         return client->GetDeviceMode(reply, MakeRequest(""));
       },
       false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim_.Do("throw " + c.method + " 5"));
    // A new capture per case, so the count of one belongs to this wrapper alone.
    ScopedLogCapture capture;
    EXPECT_EQ(c.call(), c.expected) << c.method;
    EXPECT_EQ(capture.Count("service has thrown"), 1u) << c.method;
  }
}

// A reply cut off after its status has been read must not count as success: the facade reads
// the status (and the mode) from the reply the wrapper hands back.
TEST_F(ZThriftClientTest, TruncatedReplyIsNeverSuccessAndLeavesTheReplyAtItsDefaults) {
  std::shared_ptr<ZClient> client = Connected(false);
  // Gives the service a mode to send, so that a partly read reply would differ from the default
  // one compared below.
  ASSERT_TRUE(sim_.Do("device-mode 2"));
  ASSERT_TRUE(sim_.Do("raw GetDeviceMode truncated"));
  pilot_types_v2::DeviceModeResult mode;
  EXPECT_FALSE(client->GetDeviceMode(mode, MakeRequest("")));
  EXPECT_EQ(mode, pilot_types_v2::DeviceModeResult());
  pilot_types_v2::Result pong;
  EXPECT_FALSE(client->Ping(pong)) << "a half-read stream is not used again";
}

TEST_F(ZThriftClientTest, KilledServiceIsReportedOnceOnAnotherThread) {
  // Opened before Connect, or the line that announces the loop could be missed.
  ScopedLogCapture capture;
  LossProbe probe;
  probe.client = ZClient::Create(true);
  ASSERT_TRUE(probe.client->Connect(Param(&LossProbe::OnDisconnected, &probe)));
  std::shared_ptr<ZClient> quiet = Connected(false);
  // Nothing in this test sends a Ping itself, so an entry shows that the client's own traffic has
  // reached the service before it is killed.
  ASSERT_TRUE(WaitForMethod("Ping"));

  sim_.Kill();
  ASSERT_TRUE(probe.WaitForCall());
  EXPECT_TRUE(probe.disconnected);
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  EXPECT_EQ(probe.calls.load(), 1);

  // The quiet client had no callback: no loss detection lines of its own.
  EXPECT_EQ(capture.Count("start detect loss connection loop"), 1u);
  const std::string warning =
      "client 127.0.0.1:" + std::to_string(sim_.port()) + " is disconnected with server";
  const std::vector<CapturedLine> warnings = capture.Matching("is disconnected with server");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(MessageOf(warnings[0].text), warning);
  EXPECT_EQ(warnings[0].severity, vell::LOG_WARNING);
  const std::vector<CapturedLine> lines = capture.Lines();
  // Both positions start one past the end, meaning not found, so the two comparisons below prove
  // presence as well as order. With five lines, a warning at 2 and a stop at 4 pass; without the
  // warning it would be 5 < 4, which fails.
  size_t warning_at = lines.size();
  size_t stopped_at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string message = MessageOf(lines[i].text);
    if (message == warning)
      warning_at = i;
    if (message == "detect loss connection loop stopped")
      stopped_at = i;
  }
  EXPECT_LT(warning_at, stopped_at);
  EXPECT_LT(stopped_at, lines.size());
  // The line is already there, since the callback's Disconnect joins the loop before the promise
  // is fulfilled.
  EXPECT_EQ(capture.Count("detect loss connection loop stopped"), 1u);
}

TEST_F(ZThriftClientTest, ServiceThatStopsAnsweringIsBoundedAndBreaksTheConnection) {
  std::shared_ptr<ZClient> client = Connected(false);
  ASSERT_TRUE(sim_.Do("hang GetDeviceMode"));
  ScopedLogCapture capture;

  const Clock::time_point start = Clock::now();
  pilot_types_v2::DeviceModeResult mode;
  EXPECT_FALSE(client->GetDeviceMode(mode, MakeRequest("")));
  // The lower bound shows that the call really waited for its receive time-out and didn't fail for
  // some quicker reason.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(9000));
  EXPECT_EQ(capture.Lines().size(), 1u);

  // Broken: later calls fail at once, silently, and send nothing.
  capture.Clear();
  // Removes the entry of the hung call, so an empty journal afterwards proves that the Ping was
  // never sent.
  ASSERT_TRUE(sim_.Do("journal-clear"));
  pilot_types_v2::Result pong;
  EXPECT_FALSE(client->Ping(pong));
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_TRUE(sim_.Journal().empty());
  // A broken connection still counts as connected until Disconnect is called. That call is needed
  // before the new Connect, which would otherwise be refused.
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(client->Disconnect());

  ASSERT_TRUE(client->Connect(Param()));
  EXPECT_TRUE(client->Ping(pong));
}

TEST_F(ZThriftClientTest, DisconnectWakesABlockedCallAndReportsNoLoss) {
  LossProbe probe;
  probe.client = ZClient::Create(true);
  ASSERT_TRUE(probe.client->Connect(Param(&LossProbe::OnDisconnected, &probe)));
  ASSERT_TRUE(sim_.Do("hang GetDeviceMode"));
  ScopedLogCapture capture;

  std::promise<bool> result;
  std::thread caller([&] {
    pilot_types_v2::DeviceModeResult mode;
    result.set_value(probe.client->GetDeviceMode(mode, MakeRequest("")));
  });
  // The call must be in the service's hands before Disconnect, or the test would not cover a
  // blocked receive.
  ASSERT_TRUE(WaitForMethod("GetDeviceMode"));
  // The loss detection's next Ping now queues behind the blocked call.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));

  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(probe.client->Disconnect());
  std::future<bool> returned = result.get_future();
  // Well before the receive time-out would have ended the call.
  ASSERT_EQ(returned.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(returned.get());
  caller.join();

  // A deliberate Disconnect must end the loss detection without the callback or the warning, even
  // with its Ping waiting behind the blocked call. The single stop line shows that the loop did
  // end.
  EXPECT_EQ(probe.calls.load(), 0);
  EXPECT_EQ(capture.Count("is disconnected with server"), 0u);
  EXPECT_EQ(capture.Count("detect loss connection loop stopped"), 1u);
}

TEST_F(ZThriftClientTest, BrokenConnectionShutsItsPartnerDownAndDeliberateEndsDoNot) {
  LossProbe probe;
  probe.client = ZClient::Create(true);
  ASSERT_TRUE(probe.client->Connect(Param(&LossProbe::OnDisconnected, &probe)));
  // Raw, so the handler doesn't own the control client. The probe is declared before the command
  // client and is therefore destroyed after it, which keeps the pointer valid for as long as the
  // handler exists.
  ZClient* control = probe.client.get();
  std::shared_ptr<ZClient> command = Connected(false);
  command->SetBrokenHandler([control] { control->Shutdown(); });
  // Declared before the document client, whose handler keeps a reference to it.
  std::atomic<int> document_breaks{0};
  std::shared_ptr<ZClient> document = Connected(false);
  document->SetBrokenHandler([&document_breaks] { ++document_breaks; });

  // Shut down on purpose: silent, and no report.
  document->Shutdown();
  pilot_types_v2::Result pong;
  EXPECT_FALSE(document->Ping(pong));
  EXPECT_EQ(document_breaks.load(), 0);

  ScopedLogCapture capture;
  // The answer comes after 1500 ms but the client waits only 200, so the call gives up and breaks
  // the connection. Its handler then shuts the control client down.
  ASSERT_TRUE(command->SetRecvTimeout(200));
  ASSERT_TRUE(sim_.Do("delay GetDeviceMode 1500"));
  pilot_types_v2::DeviceModeResult mode;
  EXPECT_FALSE(command->GetDeviceMode(mode, MakeRequest("")));

  // Only the control client has this callback, so its arrival proves that the break on the command
  // connection was passed on.
  ASSERT_TRUE(probe.WaitForCall());
  EXPECT_EQ(capture.Count("is disconnected with server"), 1u);
  const size_t lines = capture.Lines().size();
  // Another call on the broken connection fails without a new log line, and the control client's
  // loss stays reported once.
  EXPECT_FALSE(command->Ping(pong));
  EXPECT_EQ(capture.Lines().size(), lines);
  EXPECT_EQ(probe.calls.load(), 1);
}

}  // namespace
}  // namespace pilot

#include <gtest/gtest.h>
#include <pilot_types_v2_types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_tasks_manager.h"
#include "client/ZClient.h"
#include "notify_center.h"
#include "state_machine.h"
#include "support/pilot_sim_helper.h"
#include "support/thread_names.h"
#include "thread/ZGetCommandThread.h"
#include "thread/ZGetDocThreads.h"
#include "thread/ZQueryStateThread.h"

namespace pilot {
namespace {

using Clock = std::chrono::steady_clock;
using vell_test::EntriesOf;
using vell_test::PilotSimProcess;
using vell_test::SimJournalEntry;
constexpr int kHangGuardMs = 10000;

bool WaitUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::milliseconds(kHangGuardMs);
  while (!done()) {
    if (Clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What the hub handed to the host's table; each test runs in its own process.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<CaptureStatusData>> statuses;
  // Per delivered status list, the state of each entry's task at delivery (kNoTask: none).
  std::vector<std::vector<int32_t>> task_states;
  std::vector<ECommandKey> keys;
  std::vector<std::vector<SDocumentInfo>> documents;

  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kHangGuardMs), [&] { return done(); });
  }
};
Delivered* g_delivered = nullptr;

constexpr int32_t kNoTask = -100;

void RecordStatuses(const std::vector<CaptureStatusData>* statuses) {
  // The bookkeeping as the hub call sees it: the step has applied the reply by now.
  std::vector<int32_t> states;
  for (const CaptureStatusData& entry : *statuses) {
    std::unique_ptr<CaptureTaskRecord> record =
        CaptureTasksManager::Instance()->FindCaptureTask(entry.capture_id, entry.item_id);
    states.push_back(record ? record->state : kNoTask);
  }
  std::lock_guard<std::mutex> lock(g_delivered->mutex);
  g_delivered->statuses.push_back(*statuses);
  g_delivered->task_states.push_back(std::move(states));
  g_delivered->changed.notify_all();
}
void RecordKey(const ECommandKey* key) {
  std::lock_guard<std::mutex> lock(g_delivered->mutex);
  g_delivered->keys.push_back(*key);
  g_delivered->changed.notify_all();
}
void RecordDocuments(const std::vector<SDocumentInfo>* documents) {
  std::lock_guard<std::mutex> lock(g_delivered->mutex);
  g_delivered->documents.push_back(*documents);
  g_delivered->changed.notify_all();
}

CaptureDocumentTask Task(const std::string& item_id, const std::string& task_id) {
  CaptureDocumentTask task;
  task.item_id = item_id;
  task.task_id = task_id;
  return task;
}

std::string Desk(int seat) {
  char id[16];
  std::snprintf(id, sizeof(id), "desk-%02d", seat);
  return id;
}

std::string StudentId(int seat) {
  char id[16];
  std::snprintf(id, sizeof(id), "S%03d", seat);
  return id;
}

// The names the system holds for this process's threads (at most 15 bytes each).
std::multiset<std::string> SystemThreadNames() {
  const std::vector<std::string> names = vell_test::ThreadNames();
  return std::multiset<std::string>(names.begin(), names.end());
}

// A simulator, a document and a command connection to it, and the host's table installed.
class PollsTest : public ::testing::Test {
 protected:
  PollsTest() = default;
  explicit PollsTest(PilotSimProcess::Options options) : sim_(std::move(options)) {}

  void SetUp() override {
    g_delivered = &delivered_;
    NotifyCallbacks callbacks;
    callbacks.on_documents = &RecordDocuments;
    callbacks.on_capture_status = &RecordStatuses;
    callbacks.on_command_key = &RecordKey;
    ZNotifyCenter::Instance()->SetCallbacks(callbacks);

    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    documents_ = Open();
    ASSERT_TRUE(documents_);
    document_connection_ = ConnectionNumber(documents_.get());
    commands_ = Open();
    ASSERT_TRUE(commands_);
    command_connection_ = ConnectionNumber(commands_.get());
    ASSERT_NE(document_connection_, 0);
    ASSERT_NE(command_connection_, 0);
    ASSERT_NE(document_connection_, command_connection_);
  }

  void TearDown() override {
    if (documents_)
      documents_->Disconnect();
    if (commands_)
      commands_->Disconnect();
    ZNotifyCenter::Instance()->SetCallbacks(NotifyCallbacks());
  }

  std::shared_ptr<ZClient> Open() {
    std::shared_ptr<ZClient> client = ZClient::Create(false);
    ConnectParam param;
    param.host = "127.0.0.1";
    param.port = static_cast<uint16_t>(sim_.port());
    if (!client->Connect(param))
      return nullptr;
    return client;
  }

  // The simulator's number of `client`'s connection, from the journal entry of one Ping.
  int ConnectionNumber(ZClient* client) {
    pilot_types_v2::Result reply;
    if (!client->Ping(reply))
      return 0;
    const auto pings = EntriesOf(sim_.Journal(), "Ping");
    return pings.empty() ? 0 : pings.back().connection;
  }

  std::vector<int> ConnectionsOf(const std::string& method) {
    std::vector<int> numbers;
    for (const SimJournalEntry& entry : EntriesOf(sim_.Journal(), method))
      numbers.push_back(entry.connection);
    return numbers;
  }

  size_t Calls(const std::string& method) { return EntriesOf(sim_.Journal(), method).size(); }

  bool WaitForCalls(const std::string& method, size_t count) {
    return sim_.WaitForJournal(
        [&](const std::vector<SimJournalEntry>& entries) {
          return EntriesOf(entries, method).size() >= count;
        },
        kHangGuardMs);
  }

  // Waits (bounded) until `method` has not been called for `quiet_ms`; the number of calls
  // then. A poll that never settles shows in the caller's next comparison.
  size_t SettledCalls(const std::string& method, int quiet_ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(kHangGuardMs);
    size_t before = Calls(method);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
      const size_t now = Calls(method);
      if (now == before || Clock::now() > until)
        return now;
      before = now;
    }
  }

  // Fetches the simulator's desk layout on the command connection, so the state machine
  // holds it as the current layout in desk mode.
  void LoadDeskLayout() {
    StateMachine::Instance()->SetLoginDeviceMode(kDeviceModeDesk);
    pilot_types_v2::LayoutResult layout;
    ASSERT_TRUE(
        commands_->GetDeskLayout(layout, MakeRequest(""), pilot_types_v2::GetDeskLayoutRequest()));
    ASSERT_GE(layout.items.size(), 3u);
    ASSERT_EQ(layout.items[0].id, "desk-01");
    ASSERT_EQ(StateMachine::Instance()->GetDeskLayoutResult().items.size(), layout.items.size());
  }

  // Registers the tasks under `capture_id` and orders them on the command connection, in
  // that order, as the facade does.
  bool StartCapture(const std::string& capture_id, const std::vector<CaptureDocumentTask>& tasks) {
    CaptureTasksManager::Instance()->AddCaptureTasks(capture_id, tasks);
    return Order(capture_id, tasks);
  }

  bool Order(const std::string& capture_id, const std::vector<CaptureDocumentTask>& tasks) {
    pilot_types_v2::CaptureDocumentsRequest order;
    for (const CaptureDocumentTask& task : tasks) {
      pilot_types_v2::CaptureDocumentRequest request;
      request.item_id = task.item_id;
      request.task_id = task.task_id;
      request.capture_id = capture_id;
      order.tasks.push_back(request);
    }
    pilot_types_v2::Result reply;
    return commands_->CaptureDocuments(reply, MakeRequest(""), order);
  }

  // Every document delivered so far, in delivery order.
  std::vector<SDocumentInfo> AllDocuments() {
    std::lock_guard<std::mutex> lock(delivered_.mutex);
    std::vector<SDocumentInfo> all;
    for (const auto& batch : delivered_.documents)
      all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }

  bool WaitForDocuments(size_t count) {
    return delivered_.WaitFor([&] {
      size_t delivered = 0;
      for (const auto& batch : delivered_.documents)
        delivered += batch.size();
      return delivered >= count;
    });
  }

  int32_t TaskState(const std::string& capture_id, const std::string& item_id) {
    std::unique_ptr<CaptureTaskRecord> record =
        CaptureTasksManager::Instance()->FindCaptureTask(capture_id, item_id);
    return record ? record->state : kNoTask;
  }

  Delivered delivered_;
  PilotSimProcess sim_;
  std::shared_ptr<ZClient> documents_;
  std::shared_ptr<ZClient> commands_;
  int document_connection_ = 0;
  int command_connection_ = 0;
};

// --- Documents -------------------------------------------------------------------------

TEST_F(PollsTest, DocumentWorkersSendNothingUntilWorkIsPending) {
  ZGetDocThreads thread("control", documents_);
  EXPECT_EQ(thread.GetKind(), kThreadKindDocuments);
  EXPECT_EQ(thread.GetMode(), kThreadModeOnDemand);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Calls("GetCapturedDocument"), 0u);

  // Four workers poll in parallel, all on the document connection.
  // The system holds "Thread::GetMultiDocuments@N" shortened to 15 bytes.
  const std::multiset<std::string> names = SystemThreadNames();
  for (const char* name :
       {"Thread:~ments@0", "Thread:~ments@1", "Thread:~ments@2", "Thread:~ments@3"})
    EXPECT_EQ(names.count(name), 1u) << name;
  thread.AddPending(2);
  ASSERT_TRUE(WaitForCalls("GetCapturedDocument", 8));
  for (int connection : ConnectionsOf("GetCapturedDocument"))
    EXPECT_EQ(connection, document_connection_);

  // "Nothing ready" consumes no pending work.
  EXPECT_EQ(thread.GetPending(), 2);
  thread.ResetPending();
  const size_t settled = SettledCalls("GetCapturedDocument", 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Calls("GetCapturedDocument"), settled);
  thread.Stop();
  std::lock_guard<std::mutex> lock(delivered_.mutex);
  EXPECT_TRUE(delivered_.documents.empty());
}

TEST_F(PollsTest, DocumentWorkersStartAndStopIdempotently) {
  ZGetDocThreads thread("control", documents_);
  thread.Stop();  // no workers yet: nothing to do
  thread.Start();
  thread.Start();
  EXPECT_EQ(SystemThreadNames().count("Thread:~ments@1"), 1u) << "a second Start adds none";
  thread.AddPending(1);
  ASSERT_TRUE(WaitForCalls("GetCapturedDocument", 4));
  thread.Stop();
  thread.Stop();
  // A joined thread's /proc entry can outlive the join by a moment: wait for it, bounded.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (SystemThreadNames().count("Thread:~ments@1") != 0 &&
         std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(SystemThreadNames().count("Thread:~ments@1"), 0u);
  const size_t stopped_at = Calls("GetCapturedDocument");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Calls("GetCapturedDocument"), stopped_at);

  // Unlike the other kinds, a restart keeps the pending work, so polling resumes at once.
  EXPECT_EQ(thread.GetPending(), 1);
  thread.Start();
  ASSERT_TRUE(WaitForCalls("GetCapturedDocument", stopped_at + 4));
  thread.Stop();
}

TEST_F(PollsTest, DocumentWorkersPollFreelyInModeZero) {
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  thread.SetMode(kThreadModeFree, false);
  ASSERT_TRUE(WaitForCalls("GetCapturedDocument", 8));
  thread.SetMode(kThreadModeOnDemand, false);
  const size_t settled = SettledCalls("GetCapturedDocument", 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Calls("GetCapturedDocument"), settled);
  thread.Stop();
}

// Six documents take at least two replies (four at most each), fetched by four workers at
// once; each still arrives exactly once, converted, and finishes its own task.
TEST_F(PollsTest, EveryDocumentArrivesOnceAndFinishesItsTask) {
  constexpr int kSeats = 6;
  std::vector<CaptureDocumentTask> order;
  for (int seat = 1; seat <= kSeats; ++seat)
    order.push_back(Task(Desk(seat), "t" + std::to_string(seat)));
  ASSERT_TRUE(StartCapture("cap", order));
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  thread.AddPending(kSeats);
  ASSERT_TRUE(WaitForDocuments(kSeats));
  ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));

  // All consumed: the workers park, and nothing more comes.
  const size_t settled = SettledCalls("GetCapturedDocument", 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Calls("GetCapturedDocument"), settled);
  thread.Stop();

  std::vector<SDocumentInfo> documents = AllDocuments();
  ASSERT_EQ(documents.size(), static_cast<size_t>(kSeats));
  std::sort(documents.begin(), documents.end(),
            [](const SDocumentInfo& a, const SDocumentInfo& b) { return a.task_id < b.task_id; });
  for (int seat = 1; seat <= kSeats; ++seat) {
    const SDocumentInfo& document = documents[seat - 1];
    SCOPED_TRACE(Desk(seat));
    EXPECT_EQ(document.task_id, "t" + std::to_string(seat));
    EXPECT_EQ(document.item_id, Desk(seat));
    EXPECT_EQ(document.capture_id, "cap");
    ASSERT_EQ(document.pages.size(), 1u);
    const SDocumentPage& page = document.pages[0];
    ASSERT_GE(page.image_data.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(page.image_data[0]), 0xFF) << "a JPEG";
    EXPECT_EQ(static_cast<unsigned char>(page.image_data[1]), 0xD8);
    EXPECT_EQ(page.width, 840);
    EXPECT_EQ(page.height, 1188);
    EXPECT_EQ(page.pixel_format, 4);
    EXPECT_EQ(page.page_id, document.task_id + "-page-1");
    ASSERT_EQ(page.qrcodes.size(), 1u);
    EXPECT_EQ(page.qrcodes[0].text, std::to_string(seat) + "&1&studentId=" + StudentId(seat));
    EXPECT_EQ(page.qrcodes[0].polygon.size(), 4u);
    EXPECT_TRUE(page.qrcodes[0].find_pattern.empty());
    ASSERT_EQ(document.outside_qrcodes.size(), 1u);
    EXPECT_EQ(document.outside_qrcodes[0].text, "studentId=" + StudentId(seat));
    EXPECT_EQ(document.outside_qrcodes[0].polygon.size(), 4u);
    EXPECT_TRUE(document.outside_qrcodes[0].find_pattern.empty());
    EXPECT_EQ(TaskState("cap", Desk(seat)), TASK_STATE_DONE);
  }
  EXPECT_TRUE(CaptureTasksManager::Instance()->IsAllCaptureTasksFinished());
}

// One capture per case, each with one document the simulator alters; the workers park
// after each, and the next order wakes them.
TEST_F(PollsTest, DocumentsWithoutImagesOrIdsAreStillDelivered) {
  struct Case {
    const char* variant;  // for the simulator's "document" command
    int32_t task_state;   // of the ordered task afterwards
    size_t pages;
    bool has_image;
    bool ordered_task_id;  // false: the document names a task nobody ordered
  };
  const Case cases[] = {
      {"no-pages", TASK_STATE_DONE_EMPTY, 0, false, true},
      {"empty-image", TASK_STATE_DONE_EMPTY, 1, false, true},
      {"no-capture-id", TASK_STATE_DONE, 1, true, true},
      {"unknown-task", TASK_STATE_WAITING, 1, true, false},
  };
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  size_t delivered = 0;
  int seat = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    ++seat;
    const std::string capture = std::string("cap-") + c.variant;
    const std::string task_id = "t" + std::to_string(seat);
    ASSERT_TRUE(sim_.Do(std::string("document ") + c.variant));
    ASSERT_TRUE(StartCapture(capture, {Task(Desk(seat), task_id)}));
    thread.AddPending(1);
    ASSERT_TRUE(WaitForDocuments(++delivered));
    ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));

    const SDocumentInfo document = AllDocuments().back();
    EXPECT_EQ(document.item_id, Desk(seat));
    EXPECT_EQ(document.capture_id, capture) << "an empty one is filed under the current capture";
    if (c.ordered_task_id) {
      EXPECT_EQ(document.task_id, task_id);
    } else {
      EXPECT_EQ(document.task_id.rfind("unknown-task-", 0), 0u) << document.task_id;
    }
    ASSERT_EQ(document.pages.size(), c.pages);
    if (c.pages != 0) {
      EXPECT_EQ(document.pages[0].image_data.empty(), !c.has_image);
    }
    EXPECT_EQ(TaskState(capture, Desk(seat)), c.task_state);
  }
  thread.Stop();
  EXPECT_EQ(AllDocuments().size(), delivered);
}

// Pending work is taken off per reply, and only when that much is pending: a reply with
// more documents than pending leaves the count, and the workers go on polling.
TEST_F(PollsTest, PendingWorkIsConsumedPerReply) {
  struct Step {
    int documents;  // the simulator's surplus documents in the next reply
    int32_t pending_after;
  };
  const Step steps[] = {{3, 2}, {1, 1}, {1, 0}};
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  thread.AddPending(2);
  size_t delivered = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.documents);
    ASSERT_TRUE(sim_.Do("document extra " + std::to_string(step.documents)));
    delivered += static_cast<size_t>(step.documents);
    ASSERT_TRUE(WaitForDocuments(delivered));
    {
      std::lock_guard<std::mutex> lock(delivered_.mutex);
      EXPECT_EQ(delivered_.documents.back().size(), static_cast<size_t>(step.documents))
          << "one reply, one hub call";
    }
    if (step.pending_after > 0) {
      // The worker that got the reply has consumed by the time the others polled twice.
      ASSERT_TRUE(WaitForCalls("GetCapturedDocument", Calls("GetCapturedDocument") + 8));
      EXPECT_EQ(thread.GetPending(), step.pending_after);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));
    }
  }
  const size_t settled = SettledCalls("GetCapturedDocument", 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Calls("GetCapturedDocument"), settled) << "parked at 0";
  thread.Stop();

  // Nobody ordered them; they are delivered all the same.
  for (const SDocumentInfo& document : AllDocuments())
    EXPECT_EQ(document.task_id.rfind("extra-", 0), 0u) << document.task_id;
}

TEST_F(PollsTest, FailedDocumentRepliesConsumeNothing) {
  ASSERT_TRUE(sim_.Do("status GetCapturedDocument 2"));
  ASSERT_TRUE(StartCapture("cap", {Task("desk-01", "t1")}));
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  thread.AddPending(1);
  // Wait until the document is ready, then for some more refused replies.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<std::string> lines;
    return sim_.Command("captures", &lines).rfind("ok", 0) == 0 && !lines.empty() &&
           lines[0].find("\"ready\":1") != std::string::npos;
  }));
  ASSERT_TRUE(WaitForCalls("GetCapturedDocument", Calls("GetCapturedDocument") + 8));
  EXPECT_TRUE(AllDocuments().empty());
  EXPECT_EQ(thread.GetPending(), 1);
  EXPECT_EQ(TaskState("cap", "desk-01"), TASK_STATE_WAITING);

  ASSERT_TRUE(sim_.Do("status GetCapturedDocument clear"));
  ASSERT_TRUE(WaitForDocuments(1));
  ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));
  thread.Stop();
  EXPECT_EQ(AllDocuments().front().task_id, "t1");
  EXPECT_EQ(TaskState("cap", "desk-01"), TASK_STATE_DONE);
}

// Pages of 3 MB, as a real scanner sends them. The simulator pads each rendered page with
// filler that differs from byte to byte, so a piece of the page lost, repeated or moved
// between the socket and the host changes its hash.
class LargePagePollsTest : public PollsTest {
 protected:
  static constexpr int kPageBytes = 3000000;

  LargePagePollsTest() : PollsTest(LargePages()) {}

  static PilotSimProcess::Options LargePages() {
    PilotSimProcess::Options options;
    options.scenario_json = "{\"page_bytes\":" + std::to_string(kPageBytes) +
                            ",\"timings\":{\"queue_ms\":0,\"capture_ms\":0}}";
    return options;
  }

  // The size and hash of the page that the simulator hands out for `item`.
  struct PageSum {
    size_t bytes = 0;
    std::string hash;
  };
  bool SimulatorPage(const std::string& item, PageSum* sum) {
    return sim_.PageSum(item, &sum->bytes, &sum->hash);
  }
};

// Five desks: more than one reply's worth (four per reply), each page its own bytes.
TEST_F(LargePagePollsTest, PageBytesReachTheHostIntactAndEachDocumentOnce) {
  constexpr int kSeats = 5;
  std::map<std::string, PageSum> expected;  // by task id
  std::set<std::string> hashes;
  std::vector<CaptureDocumentTask> order;
  for (int seat = 1; seat <= kSeats; ++seat) {
    PageSum sum;
    ASSERT_TRUE(SimulatorPage(Desk(seat), &sum)) << Desk(seat);
    ASSERT_GE(sum.bytes, static_cast<size_t>(kPageBytes));
    hashes.insert(sum.hash);
    expected["t" + std::to_string(seat)] = sum;
    order.push_back(Task(Desk(seat), "t" + std::to_string(seat)));
  }
  ASSERT_EQ(hashes.size(), static_cast<size_t>(kSeats)) << "every desk has a page of its own";

  ASSERT_TRUE(StartCapture("cap", order));
  ZGetDocThreads thread("control", documents_);
  thread.Start();
  thread.AddPending(kSeats);
  ASSERT_TRUE(WaitForDocuments(kSeats));
  ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));
  SettledCalls("GetCapturedDocument", 300);
  thread.Stop();

  const std::vector<SDocumentInfo> documents = AllDocuments();
  ASSERT_EQ(documents.size(), static_cast<size_t>(kSeats));
  std::set<std::string> seen;
  for (const SDocumentInfo& document : documents) {
    SCOPED_TRACE(document.task_id);
    EXPECT_TRUE(seen.insert(document.task_id).second) << "delivered twice";
    const auto want = expected.find(document.task_id);
    ASSERT_NE(want, expected.end());
    ASSERT_EQ(document.pages.size(), 1u);
    const std::string& image = document.pages[0].image_data;
    ASSERT_EQ(image.size(), want->second.bytes);
    EXPECT_EQ(static_cast<unsigned char>(image[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(image[1]), 0xD8);
    EXPECT_EQ(static_cast<unsigned char>(image[image.size() - 2]), 0xFF) << "end of image";
    EXPECT_EQ(static_cast<unsigned char>(image[image.size() - 1]), 0xD9);
    EXPECT_EQ(vell_test::Fnv1a64Hex(image), want->second.hash);
    EXPECT_EQ(TaskState("cap", document.item_id), TASK_STATE_DONE);
  }
}

TEST(ConvertDocumentTest, MovesPageBytesAndKeepsTextAndPolygonOfQRCodes) {
  pilot_types_v2::QRCode code;
  code.text = "3&7&studentId=S007";
  code.polygon = {pilot_types_v2::Point(), pilot_types_v2::Point()};
  code.polygon[0].x = 1;
  code.polygon[0].y = 2;
  code.polygon[1].x = 30;
  code.polygon[1].y = 40;
  code.find_pattern = code.polygon;
  code.angle = 12.5;

  pilot_types_v2::Document wire;
  wire.item_id = "desk-07";
  wire.task_id = "task-7";
  wire.capture_id = "cap";
  wire.timestamp = 99;
  wire.document_datas.resize(2);
  wire.document_datas[0].image_data.assign(256 * 1024, 'j');
  wire.document_datas[0].width = 1240;
  wire.document_datas[0].height = 1754;
  wire.document_datas[0].pixel_format = 4;
  wire.document_datas[0].page_id = "page-a";
  wire.document_datas[0].qrcodes = {code};
  wire.document_datas[1].page_id = "page-b";
  wire.outside_document_qrcodes = {code, code};
  wire.outside_document_qrcodes[1].text = "studentId=S007";
  const char* bytes = wire.document_datas[0].image_data.data();

  const SDocumentInfo document = ZGetDocThreads::ConvertDocument(&wire);
  EXPECT_EQ(document.item_id, "desk-07");
  EXPECT_EQ(document.task_id, "task-7");
  EXPECT_EQ(document.capture_id, "cap");
  ASSERT_EQ(document.pages.size(), 2u);
  const SDocumentPage& page = document.pages[0];
  EXPECT_EQ(page.image_data.data(), bytes) << "the page holds the reply's buffer itself";
  EXPECT_EQ(page.image_data.size(), 256u * 1024u);
  EXPECT_EQ(page.width, 1240);
  EXPECT_EQ(page.height, 1754);
  EXPECT_EQ(page.pixel_format, 4);
  EXPECT_EQ(page.page_id, "page-a");
  ASSERT_EQ(page.qrcodes.size(), 1u);
  EXPECT_EQ(page.qrcodes[0].text, "3&7&studentId=S007");
  ASSERT_EQ(page.qrcodes[0].polygon.size(), 2u);
  EXPECT_EQ(page.qrcodes[0].polygon[1].x, 30);
  EXPECT_EQ(page.qrcodes[0].polygon[1].y, 40);
  EXPECT_TRUE(page.qrcodes[0].find_pattern.empty());
  EXPECT_EQ(page.qrcodes[0].angle, 0.0);
  EXPECT_TRUE(document.pages[1].image_data.empty());
  EXPECT_EQ(document.pages[1].page_id, "page-b");
  ASSERT_EQ(document.outside_qrcodes.size(), 2u);
  EXPECT_EQ(document.outside_qrcodes[1].text, "studentId=S007");
  EXPECT_EQ(document.outside_qrcodes[0].polygon.size(), 2u);
  EXPECT_TRUE(document.outside_qrcodes[0].find_pattern.empty());
  EXPECT_EQ(document.outside_qrcodes[0].angle, 0.0);
}

// --- Capture status --------------------------------------------------------------------

TEST_F(PollsTest, StatusThreadSendsNothingUntilWorkIsPendingOnTheCommandConnection) {
  ZQueryStateThread thread("control", commands_);
  EXPECT_EQ(thread.GetKind(), kThreadKindCaptureState);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Calls("GetCaptureStatus"), 0u);

  // Without a capture the list stays empty: nothing is delivered and the work stays.
  thread.AddPending(1);
  ASSERT_TRUE(WaitForCalls("GetCaptureStatus", 3));
  for (int connection : ConnectionsOf("GetCaptureStatus"))
    EXPECT_EQ(connection, command_connection_);
  EXPECT_EQ(thread.GetPending(), 1);
  {
    std::lock_guard<std::mutex> lock(delivered_.mutex);
    EXPECT_TRUE(delivered_.statuses.empty());
  }
  thread.ResetPending();
  const size_t settled = SettledCalls("GetCaptureStatus", 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Calls("GetCaptureStatus"), settled);
  thread.Stop();
}

// The service's reply names no desk here, so every entry comes from the bookkeeping: desks
// of the layout by map A (capturing counts as captured), other tasks by map B.
TEST_F(PollsTest, StatusListIsCompletedFromTheLayoutAndTheTaskList) {
  ASSERT_NO_FATAL_FAILURE(LoadDeskLayout());
  CaptureTasksManager* tasks = CaptureTasksManager::Instance();
  tasks->AddCaptureTasks("cap", {Task("desk-01", "t1"), Task("off-layout", "t2"),
                                 Task("desk-02", "t3"), Task("desk-03", "t4")});
  tasks->UpdateCaptureTaskState("cap", "desk-01", "t1", TASK_STATE_CAPTURING);
  tasks->UpdateCaptureTaskState("cap", "off-layout", "t2", TASK_STATE_CAPTURING);
  tasks->UpdateCaptureTaskState("cap", "desk-03", "t4", TASK_STATE_DONE);

  ZQueryStateThread thread("control", commands_);
  thread.Start();
  thread.AddPending(4);
  ASSERT_TRUE(delivered_.WaitFor([&] { return !delivered_.statuses.empty(); }));
  thread.Stop();

  std::vector<CaptureStatusData> list;
  {
    std::lock_guard<std::mutex> lock(delivered_.mutex);
    list = delivered_.statuses.front();
  }
  struct Expected {
    const char* item_id;
    CaptureStatus status;
    const char* task_id;
  };
  const Expected expected[] = {
      {"desk-01", kCaptureStatusCaptured, "t1"},
      {"desk-02", kCaptureStatusIdle, "t3"},
      {"desk-03", kCaptureStatusDocumentReceived, "t4"},
      {"off-layout", kCaptureStatusCapturing, "t2"},
  };
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].item_id, expected[i].item_id) << i;
    EXPECT_EQ(list[i].status, expected[i].status) << i;
    EXPECT_EQ(list[i].task_id, expected[i].task_id) << i;
    EXPECT_EQ(list[i].capture_id, "cap") << i;
    EXPECT_EQ(list[i].queue_index, 0) << i;
  }
  EXPECT_EQ(thread.GetPending(), 4) << "not complete yet";
}

// When does a delivered list end the on-demand wait: only all received (4) or empty-ended
// (5) entries, and only in mode 1.
TEST_F(PollsTest, StatusThreadResetsOnlyOnACompleteListInModeOne) {
  struct Case {
    int32_t first_state;
    int32_t second_state;
    int32_t mode;
    bool resets;
  };
  const Case cases[] = {
      {TASK_STATE_DONE, TASK_STATE_DONE_EMPTY, kThreadModeOnDemand, true},
      {TASK_STATE_DONE, TASK_STATE_DONE_EMPTY, kThreadModeFree, false},
      {TASK_STATE_DONE, TASK_STATE_CAPTURED, kThreadModeOnDemand, false},
      {TASK_STATE_DONE_EMPTY, TASK_STATE_WAITING, kThreadModeOnDemand, false},
  };
  ASSERT_NO_FATAL_FAILURE(LoadDeskLayout());
  CaptureTasksManager* tasks = CaptureTasksManager::Instance();
  int round = 0;
  for (const Case& c : cases) {
    const std::string capture = "cap-" + std::to_string(round++);
    SCOPED_TRACE(capture);
    // No current capture: the lists stay empty until the tasks are registered below.
    tasks->ClearCurrentCaptureTasks();
    {
      std::lock_guard<std::mutex> lock(delivered_.mutex);
      delivered_.statuses.clear();
    }
    ZQueryStateThread thread("control", commands_);
    thread.Start();
    thread.AddPending(2);
    thread.SetMode(c.mode, false);
    tasks->AddCaptureTasks(capture, {Task("desk-01", "a"), Task("desk-02", "b")});
    tasks->UpdateCaptureTaskState(capture, "desk-01", "a", c.first_state);
    tasks->UpdateCaptureTaskState(capture, "desk-02", "b", c.second_state);

    if (c.resets) {
      ASSERT_TRUE(WaitUntil([&] { return thread.GetPending() == 0; }));
      const size_t settled = SettledCalls("GetCaptureStatus", 300);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_EQ(Calls("GetCaptureStatus"), settled) << "back to waiting";
    } else {
      // Three lists with the final states delivered, and the work is still pending.
      ASSERT_TRUE(delivered_.WaitFor([&] {
        size_t settled_lists = 0;
        for (const auto& list : delivered_.statuses) {
          if (list.size() == 2 && list[1].task_id == "b" &&
              tasks->FindCaptureTask(capture, "desk-02")->state == c.second_state)
            ++settled_lists;
        }
        return settled_lists >= 3;
      }));
      EXPECT_EQ(thread.GetPending(), 2);
    }
    thread.Stop();
  }
}

TEST_F(PollsTest, StatusThreadDeliversNothingWhenTheCallFails) {
  ASSERT_NO_FATAL_FAILURE(LoadDeskLayout());
  CaptureTasksManager::Instance()->AddCaptureTasks("cap", {Task("desk-01", "t1")});
  ASSERT_TRUE(sim_.Do("status GetCaptureStatus 0"));
  ZQueryStateThread thread("control", commands_);
  thread.Start();
  thread.AddPending(1);
  ASSERT_TRUE(WaitForCalls("GetCaptureStatus", 3));
  thread.Stop();
  std::lock_guard<std::mutex> lock(delivered_.mutex);
  EXPECT_TRUE(delivered_.statuses.empty());
}

PilotSimProcess::Options WithTimings(int queue_ms, int capture_ms) {
  PilotSimProcess::Options options;
  options.scenario_json = "{\"timings\":{\"queue_ms\":" + std::to_string(queue_ms) +
                          ",\"capture_ms\":" + std::to_string(capture_ms) + "}}";
  return options;
}

// Every order stays queued for the whole test: the service's reply is the same at every step.
class StuckQueuePollsTest : public PollsTest {
 protected:
  StuckQueuePollsTest() : PollsTest(WithTimings(60000, 300)) {}
};

// Long enough in the queue and in capturing for several status steps each.
class SlowCapturePollsTest : public PollsTest {
 protected:
  SlowCapturePollsTest() : PollsTest(WithTimings(800, 800)) {}
};

// Reply entries first (the gesture's empty capture id filled in), then desks of the layout
// that the reply leaves out, then the other tasks of the current capture.
TEST_F(StuckQueuePollsTest, StatusEntriesComeFromTheReplyThenFromTheBookkeeping) {
  ASSERT_NO_FATAL_FAILURE(LoadDeskLayout());
  CaptureTasksManager* tasks = CaptureTasksManager::Instance();
  tasks->AddCaptureTasks("cap",
                         {Task("desk-01", "t1"), Task("desk-02", "t2"), Task("desk-03", "t3"),
                          Task("desk-04", "g4"), Task("desk-05", "t5"), Task("off-layout", "t6")});
  // desk-01 was reported capturing and has left the service's list since.
  tasks->UpdateCaptureTaskState("cap", "desk-01", "t1", TASK_STATE_CAPTURING);
  tasks->UpdateCaptureTaskState("cap", "off-layout", "t6", TASK_STATE_DONE);
  ASSERT_TRUE(Order("cap", {Task("desk-02", "t2"), Task("desk-03", "t3")}));
  pilot_types_v2::Result reply;
  pilot_types_v2::EnableCaptureDocumentByGestureRequest gesture;
  gesture.max_capture_count = 1;
  ASSERT_TRUE(commands_->EnableCaptureDocumentByGesture(reply, MakeRequest(""), gesture));
  ASSERT_TRUE(sim_.Do("gesture desk-04 g4"));

  ZQueryStateThread thread("control", commands_);
  thread.Start();
  thread.AddPending(6);
  ASSERT_TRUE(delivered_.WaitFor([&] { return delivered_.statuses.size() >= 3; }));
  thread.Stop();

  struct Expected {
    const char* item_id;
    CaptureStatus status;
    int32_t queue_index;
    const char* task_id;
    int32_t task_state;
  };
  const Expected expected[] = {
      {"desk-02", kCaptureStatusQueued, 0, "t2", TASK_STATE_QUEUED},
      {"desk-03", kCaptureStatusQueued, 1, "t3", TASK_STATE_QUEUED},
      {"desk-04", kCaptureStatusQueued, 0, "g4", TASK_STATE_QUEUED},
      {"desk-01", kCaptureStatusCaptured, 0, "t1", TASK_STATE_CAPTURING},
      {"desk-05", kCaptureStatusIdle, 0, "t5", TASK_STATE_WAITING},
      {"off-layout", kCaptureStatusDocumentReceived, 0, "t6", TASK_STATE_DONE},
  };
  std::lock_guard<std::mutex> lock(delivered_.mutex);
  for (size_t l = 0; l < delivered_.statuses.size(); ++l) {
    const std::vector<CaptureStatusData>& list = delivered_.statuses[l];
    SCOPED_TRACE("list " + std::to_string(l));
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].item_id, expected[i].item_id) << i;
      EXPECT_EQ(list[i].status, expected[i].status) << i;
      EXPECT_EQ(list[i].queue_index, expected[i].queue_index) << i;
      EXPECT_EQ(list[i].task_id, expected[i].task_id) << i;
      EXPECT_EQ(list[i].capture_id, "cap") << i;
      EXPECT_EQ(delivered_.task_states[l][i], expected[i].task_state) << i;
    }
  }
  EXPECT_EQ(thread.GetPending(), 6) << "queued entries: not complete";
}

// A real capture from order to documents, with the document workers running beside: each
// desk goes queued, capturing, (captured,) received; the list that has every document in
// ends the on-demand wait, and only that one, and only in mode 1.
TEST_F(SlowCapturePollsTest, StatusFollowsACaptureUntilItsDocumentsAreIn) {
  struct Case {
    int32_t mode;
    bool resets;
  };
  const Case cases[] = {{kThreadModeOnDemand, true}, {kThreadModeFree, false}};
  ASSERT_NO_FATAL_FAILURE(LoadDeskLayout());
  ZGetDocThreads documents("control", documents_);
  documents.Start();
  constexpr int kDesks = 3;
  int round = 0;
  for (const Case& c : cases) {
    const std::string capture = "cap-" + std::to_string(round);
    SCOPED_TRACE(capture);
    std::vector<CaptureDocumentTask> order;
    for (int i = 0; i < kDesks; ++i)
      order.push_back(Task(Desk(round * kDesks + i + 1), capture + "-t" + std::to_string(i)));
    ++round;
    {
      std::lock_guard<std::mutex> lock(delivered_.mutex);
      delivered_.statuses.clear();
      delivered_.task_states.clear();
    }
    ASSERT_TRUE(StartCapture(capture, order));
    documents.AddPending(kDesks);
    ZQueryStateThread status("control", commands_);
    status.Start();
    status.AddPending(kDesks);
    status.SetMode(c.mode, false);

    const auto all_received = [](const std::vector<CaptureStatusData>& list) {
      return list.size() == kDesks &&
             std::all_of(list.begin(), list.end(), [](const CaptureStatusData& entry) {
               return entry.status == kCaptureStatusDocumentReceived;
             });
    };
    ASSERT_TRUE(delivered_.WaitFor(
        [&] { return !delivered_.statuses.empty() && all_received(delivered_.statuses.back()); }));
    if (c.resets) {
      ASSERT_TRUE(WaitUntil([&] { return status.GetPending() == 0; }));
      const size_t settled = SettledCalls("GetCaptureStatus", 300);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_EQ(Calls("GetCaptureStatus"), settled) << "back to waiting";
    } else {
      size_t lists = 0;
      {
        std::lock_guard<std::mutex> lock(delivered_.mutex);
        lists = delivered_.statuses.size();
      }
      ASSERT_TRUE(delivered_.WaitFor([&] { return delivered_.statuses.size() >= lists + 2; }));
      EXPECT_EQ(status.GetPending(), kDesks) << "mode 0 keeps the count for later";
    }
    status.Stop();

    // Progress per desk, and the task state the step left behind for each entry; a document
    // worker may mark a task done while a list is still on its way.
    const auto rank = [](CaptureStatus value) {
      switch (value) {
        case kCaptureStatusQueued:
          return 0;
        case kCaptureStatusCapturing:
          return 1;
        case kCaptureStatusCaptured:
          return 2;
        case kCaptureStatusDocumentReceived:
          return 3;
        default:
          return -1;
      }
    };
    const std::set<int32_t> states_of[] = {
        {TASK_STATE_QUEUED},
        {TASK_STATE_CAPTURING, TASK_STATE_DONE},
        {TASK_STATE_CAPTURING, TASK_STATE_DONE},
        {TASK_STATE_DONE},
    };
    std::lock_guard<std::mutex> lock(delivered_.mutex);
    std::vector<int> last_rank(kDesks, 0);
    std::vector<std::set<int>> seen(kDesks);
    for (size_t l = 0; l < delivered_.statuses.size(); ++l) {
      const std::vector<CaptureStatusData>& list = delivered_.statuses[l];
      SCOPED_TRACE("list " + std::to_string(l));
      ASSERT_EQ(list.size(), static_cast<size_t>(kDesks));
      for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].item_id, order[i].item_id) << i;
        EXPECT_EQ(list[i].task_id, order[i].task_id) << i;
        EXPECT_EQ(list[i].capture_id, capture) << i;
        const int r = rank(list[i].status);
        ASSERT_GE(r, 0) << i << ": status " << list[i].status;
        EXPECT_GE(r, last_rank[i]) << i << ": went back";
        last_rank[i] = r;
        seen[i].insert(r);
        EXPECT_EQ(list[i].queue_index, r == 0 ? static_cast<int32_t>(i) : 0) << i;
        EXPECT_EQ(states_of[r].count(delivered_.task_states[l][i]), 1u)
            << i << ": state " << delivered_.task_states[l][i];
      }
    }
    for (int i = 0; i < kDesks; ++i) {
      EXPECT_EQ(seen[i].count(0), 1u) << i << " never seen queued";
      EXPECT_EQ(seen[i].count(1), 1u) << i << " never seen capturing";
    }
  }
  documents.Stop();
}

// --- Function keys ---------------------------------------------------------------------

// Each rejected record carries a key code of its own, so a leak shows which rule failed.
TEST_F(PollsTest, KeyRecordsBecomeFunctionKeys) {
  struct Case {
    const char* command;  // "TYPE HEX" for the simulator's command queue
    ECommandKey key;      // kCommandKeyNone: nothing delivered
  };
  const Case cases[] = {
      {"1 01000401", kCommandKeyF1},       {"0 00000402", kCommandKeyNone},  // not a key command
      {"2 00000403", kCommandKeyNone},                                       // a capture trigger
      {"1 00000304", kCommandKeyNone},                                       // length 3
      {"1 00000505", kCommandKeyNone},      // length beyond the data
      {"1 00010406", kCommandKeyNone},      // length 260, big-endian
      {"1 000004", kCommandKeyNone},        // shorter than 4 bytes
      {"1 00000400", kCommandKeyNone},      // key 0
      {"1 0000040c", kCommandKeyNone},      // key 12
      {"1 000004ff", kCommandKeyNone},      // key -1
      {"1 00000507aa", kCommandKeyF7},      // length 5 of 5 bytes
      {"1 ff0004090000ff", kCommandKeyF9},  // length 4 within longer data
      {"1 0000040b", kCommandKeyF11},
  };
  std::vector<ECommandKey> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(sim_.Do(std::string("command ") + c.command)) << c.command;
    if (c.key != kCommandKeyNone)
      expected.push_back(c.key);
  }
  ASSERT_TRUE(sim_.Do("key F5"));
  expected.push_back(kCommandKeyF5);

  ZGetCommandThread thread("control", commands_);
  EXPECT_EQ(thread.GetKind(), kThreadKindCommand);
  EXPECT_EQ(thread.GetMode(), kThreadModeFree);
  thread.Start();
  ASSERT_TRUE(WaitForCalls("GetCommand", std::size(cases) + 3));
  thread.Stop();
  for (int connection : ConnectionsOf("GetCommand"))
    EXPECT_EQ(connection, command_connection_);
  std::lock_guard<std::mutex> lock(delivered_.mutex);
  EXPECT_EQ(delivered_.keys, expected);
}

TEST_F(PollsTest, NoCommandIsFetchedWhileTheConnectionIsInEcoMode) {
  ZGetCommandThread thread("control", commands_);
  thread.Start();
  ASSERT_TRUE(WaitForCalls("GetCommand", 2));

  pilot_types_v2::Result reply;
  pilot_types_v2::SetEnableEcoModeRequest eco;
  eco.enable_eco_mode = true;
  ASSERT_TRUE(commands_->SetEnableEcoMode(reply, MakeRequest(""), eco));
  const size_t settled = SettledCalls("GetCommand", 300);
  ASSERT_TRUE(sim_.Do("key F5"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(Calls("GetCommand"), settled);
  {
    std::lock_guard<std::mutex> lock(delivered_.mutex);
    EXPECT_TRUE(delivered_.keys.empty());
  }

  eco.enable_eco_mode = false;
  ASSERT_TRUE(commands_->SetEnableEcoMode(reply, MakeRequest(""), eco));
  ASSERT_TRUE(delivered_.WaitFor([&] { return !delivered_.keys.empty(); }));
  thread.Stop();
  std::lock_guard<std::mutex> lock(delivered_.mutex);
  EXPECT_EQ(delivered_.keys, std::vector<ECommandKey>{kCommandKeyF5});
}

}  // namespace
}  // namespace pilot

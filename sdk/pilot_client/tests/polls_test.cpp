#include <dirent.h>
#include <gtest/gtest.h>
#include <pilot_types_v2_types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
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
  std::vector<ECommandKey> keys;
  std::vector<std::vector<SDocumentInfo>> documents;

  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kHangGuardMs), [&] { return done(); });
  }
};
Delivered* g_delivered = nullptr;

void RecordStatuses(const std::vector<CaptureStatusData>* statuses) {
  std::lock_guard<std::mutex> lock(g_delivered->mutex);
  g_delivered->statuses.push_back(*statuses);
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

// The names the system holds for this process's threads (at most 15 bytes each).
std::multiset<std::string> SystemThreadNames() {
  std::multiset<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return names;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name))
      names.insert(name);
  }
  closedir(tasks);
  return names;
}

// A simulator, a document and a command connection to it, and the host's table installed.
class PollsTest : public ::testing::Test {
 protected:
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

// Capture sheets and capture requests against the simulator, started through the classroom
// fixture in the view controller's order: opening sheets, asking the task-id source seat by
// seat, the binder, the hand-off to the service with its refusals, stopping, and requests
// without a connection or without seats.
#include "capture_manager/capture_manager.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/classroom_fixture.h"
#include "support/log_capture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_id_generator.h"
#include "view/base/capture_task_id_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"
#include "view/base/ui_model.h"
#include "view/base/z_ui_data_manager.h"

namespace vell_test {
namespace {

using vell::CaptureManager;
using Tasks = vell::CaptureDocumentManager::CaptureDocumentTasks;

constexpr char kFourDesks[] = R"({"seats": 4})";
// Tells ids made by the library from the host's own: 32 lower-case hex digits and nothing else, so
// "T1" or an empty id does not match.
const std::regex kLowerHex32("^[0-9a-f]{32}$");

// `intake` turns on the receiving of documents, which only the test that waits for documents
// between two captures needs.
ClassroomFixture::Options RequestOptions(bool intake = false) {
  ClassroomFixture::Options options;
  options.scenario_json = kFourDesks;
  options.capture_requests = true;
  options.document_intake = intake;
  return options;
}

// Starts the fixture and waits for the seat layout of the four desks.
void StartClassroom(ClassroomFixture& classroom) {
  std::string error;
  // The ASSERT macros return from the function they stand in, which must be void; that is why the
  // helper hands nothing back.
  ASSERT_TRUE(classroom.Start(&error)) << error;
  vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [&] { return layout->IsLayouted() && layout->GetItems().size() == 4; }));
}

// The seat ids in the order of the layout, which is also the order in which CaptureDocuments asks
// for task ids and sends its tasks.
std::vector<std::string> LayoutOrder() {
  std::vector<std::string> ids;
  for (const vell::Item& item : vell::ItemLayoutManager::Instance()->GetItems())
    ids.push_back(item.id);
  return ids;
}

// What reached the service in CaptureDocuments calls, in order.
struct SentCapture {
  std::string capture_id;
  std::vector<std::string> task_ids;
  std::vector<std::string> item_ids;
};

// Reads the calls back from the text of the simulator's journal. A value runs up to the next comma
// or closing parenthesis, so "task_id=T1," yields "T1". The capture id is taken once per call,
// while task and item ids are collected over the whole text, which keeps them in sending order.
std::vector<SentCapture> SentCaptures(PilotSimProcess& sim) {
  std::vector<SentCapture> sent;
  const std::regex capture_id("capture_id=([^,)]*)");
  const std::regex task_id("task_id=([^,)]*)");
  const std::regex item_id("item_id=([^,)]*)");
  for (const auto& entry : EntriesOf(sim.Journal(), "CaptureDocuments")) {
    SentCapture capture;
    std::smatch match;
    if (std::regex_search(entry.request, match, capture_id))
      capture.capture_id = match[1];
    for (auto it = std::sregex_iterator(entry.request.begin(), entry.request.end(), task_id);
         it != std::sregex_iterator(); ++it)
      capture.task_ids.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(entry.request.begin(), entry.request.end(), item_id);
         it != std::sregex_iterator(); ++it)
      capture.item_ids.push_back((*it)[1]);
    sent.push_back(capture);
  }
  return sent;
}

// Everything that happened, in order, from any thread: sheet signals and task-id questions.
class Trail {
 public:
  // `receiver_` is the context of both connections: they end with the Trail, and a signal emitted
  // on its own thread runs the lambda before the emit returns. That lets the trail show the sheet
  // signals ahead of the first task-id question.
  explicit Trail(CaptureManager* sheets) {
    QObject::connect(sheets, &CaptureManager::SheetCreated, &receiver_,
                     [this](int index, uint32_t uid) {
                       Add("created " + std::to_string(index) + " " + std::to_string(uid));
                     });
    QObject::connect(sheets, &CaptureManager::SheetIndexChanged, &receiver_,
                     [this](int index, uint32_t uid) {
                       Add("changed " + std::to_string(index) + " " + std::to_string(uid));
                     });
  }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  // Returns a copy made under the lock, so a test can compare it while another thread still adds
  // events.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  QObject receiver_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The capture-document manager's Started and Failed signals as they reach the main thread.
class TaskSignals {
 public:
  // The slots run on the thread of `receiver_`. A signal emitted on another thread is queued until
  // that thread handles events, so a test has to wait for the vectors to fill before it reads
  // them; in return they need no lock.
  TaskSignals() {
    auto* manager = vell::CaptureDocumentManager::Instance();
    QObject::connect(manager, &vell::CaptureDocumentManager::CaptureDocumentTasksStarted,
                     &receiver_, [this](std::string id, Tasks tasks, vell::CaptureType, uint32_t) {
                       started.push_back({id, tasks});
                     });
    QObject::connect(manager, &vell::CaptureDocumentManager::CaptureDocumentTasksFailed, &receiver_,
                     [this](std::string id, Tasks tasks, vell::CaptureType, uint32_t) {
                       failed.push_back({id, tasks});
                     });
  }
  struct Seen {
    std::string capture_id;
    Tasks tasks;
  };
  std::vector<Seen> started;
  std::vector<Seen> failed;

 private:
  QObject receiver_;
};

// Lets every request posted to the type-1 worker so far run, then delivers what it emitted.
void DrainCaptureWorker() {
  // An empty task posted to the same worker type stands behind the earlier requests; once it has
  // run, so have they.
  auto token = vell::RequestManager::Instance()->PostTask(
      [](vell::RequestManager::TokenPtr) { return true; }, nullptr, false, 1);
  ASSERT_NE(token, nullptr);
  token->Wait();
  // The predicate never holds, so this spends the whole timeout of 50 delivering queued signals;
  // the false result is expected.
  ClassroomFixture::WaitFor([] { return false; }, 50);
}

TEST(CaptureManagerServiceTest, EachCaptureOpensTheNextSheetBeforeAnyTaskIdIsAsked) {
  ClassroomFixture classroom(RequestOptions(/*intake=*/true));
  StartClassroom(classroom);
  CaptureManager* sheets = CaptureManager::Instance();
  vell::UIModel* model = vell::UIModel::Instance();
  EXPECT_EQ(sheets->sheet_count(), 0u);
  Trail trail(sheets);
  std::vector<std::string> asked_capture_ids;
  // The empty answer leaves the id to the library. The pause between "begin" and "end" would let
  // questions asked at the same time mix their lines, so the exact sequence below also shows that
  // the seats are asked one after the other.
  auto source = [&](const std::string& capture_id, const std::string& item_id) {
    trail.Add("ask " + item_id + " begin");
    asked_capture_ids.push_back(capture_id);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    trail.Add("ask " + item_id + " end");
    return std::string();
  };

  ASSERT_TRUE(sheets->CaptureDocuments(source, false));
  // Two sheet events and then a begin and an end for each of the four desks, ten entries in all.
  std::vector<std::string> expected = {"created 1 1", "changed 1 1"};
  for (const std::string& id : LayoutOrder()) {
    expected.push_back("ask " + id + " begin");
    expected.push_back("ask " + id + " end");
  }
  EXPECT_EQ(trail.Events(), expected);
  EXPECT_EQ(model->GetSheetIndex(), 1);
  EXPECT_EQ(model->GetTestId(), 1u);

  // The library made every id, under test uid 1, and the service got them with the capture id
  // the source was asked with.
  const std::vector<std::string> filed = vell::CaptureTaskIDManager::Instance()->GetTaskIDs(1);
  ASSERT_EQ(filed.size(), 4u);
  std::vector<SentCapture> sent = SentCaptures(classroom.sim());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].task_ids, filed);
  // Copied out, because `sent` is overwritten by the second reading and the two capture ids are
  // compared afterwards.
  const std::string first_id = sent[0].capture_id;
  EXPECT_TRUE(std::regex_match(first_id, kLowerHex32)) << first_id;
  EXPECT_EQ(asked_capture_ids, std::vector<std::string>(4, first_id));

  ASSERT_TRUE(classroom.WaitForDocuments(4));
  // Emptied so that positions 0 and 1 are the sheet signals of the second capture; the first one
  // left ten entries.
  trail.Clear();
  ASSERT_TRUE(sheets->CaptureDocuments(source, false));
  EXPECT_EQ(trail.Events().at(0), "created 2 2");
  EXPECT_EQ(trail.Events().at(1), "changed 2 2");
  EXPECT_EQ(model->GetSheetIndex(), 2);
  EXPECT_EQ(model->GetTestId(), 2u);
  EXPECT_EQ(vell::CaptureTaskIDManager::Instance()->GetTaskIDs(2).size(), 4u);
  sent = SentCaptures(classroom.sim());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::regex_match(sent[1].capture_id, kLowerHex32)) << sent[1].capture_id;
  EXPECT_NE(sent[1].capture_id, first_id);

  EXPECT_EQ(sheets->sheet_count(), 2u);
  // Both sheets are looked up after the second capture, which shows that opening sheet 2 left
  // sheet 1 filed with its own uid and index.
  for (uint32_t index : {1u, 2u}) {
    auto sheet = sheets->GetSheetData(index);
    ASSERT_NE(sheet, nullptr) << index;
    EXPECT_EQ(sheet->test_uid, index);
    EXPECT_EQ(sheet->sheet_index, static_cast<int32_t>(index));
    EXPECT_FALSE(sheet->started);
    EXPECT_FALSE(sheet->capturing);
    EXPECT_TRUE(sheet->captures.empty());
  }
  EXPECT_EQ(sheets->GetSheetData(3), nullptr);
}

// One capture, one answer kind per seat: used as given, empty, late, and given again.
TEST(CaptureManagerServiceTest, TheHostsAnswerInTimeIsUsedElseTheLibraryMakesTheId) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  const std::vector<std::string> order = LayoutOrder();
  struct Answer {
    std::string task_id;
    int delay_ms;
    bool used;
  };
  // Answer i belongs to seat i of the layout order. The delays lie on both sides of the time the
  // library waits: 300 ms is still in time, 1100 ms is not.
  const std::vector<Answer> answers = {
      {"T1", 0, true}, {"", 0, false}, {"T3-late", 1100, false}, {"T4", 300, true}};
  // The late call of the source is still running when CaptureDocuments returns, so the flag is
  // shared and the answers are copied into the lambda. `order` is captured by reference, which
  // holds because the test waits for the flag before it ends.
  auto late_finished = std::make_shared<std::atomic<bool>>(false);
  auto source = [&order, answers, late_finished](const std::string&, const std::string& item_id) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] != item_id)
        continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(answers[i].delay_ms));
      if (answers[i].delay_ms > 1000)
        *late_finished = true;
      return answers[i].task_id;
    }
    // Reached only for an id outside the layout; such an answer would show up among the sent task
    // ids and fail the comparison.
    return std::string("not-a-seat");
  };

  ASSERT_TRUE(CaptureManager::Instance()->CaptureDocuments(source, false));
  const std::vector<SentCapture> sent = SentCaptures(classroom.sim());
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].task_ids.size(), 4u);
  EXPECT_EQ(sent[0].item_ids, order);
  for (size_t i = 0; i < answers.size(); ++i) {
    // "T1" and "T4" must arrive unchanged; the seats with the empty and the late answer must carry
    // an id made by the library.
    if (answers[i].used)
      EXPECT_EQ(sent[0].task_ids[i], answers[i].task_id) << order[i];
    else
      EXPECT_TRUE(std::regex_match(sent[0].task_ids[i], kLowerHex32)) << sent[0].task_ids[i];
  }
  // Only the ids the tasks carry are filed; the late answer arrives afterwards and is lost.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return late_finished->load(); }));
  // The flag is set just before the source returns, so a little more time is given for the late
  // answer to have an effect, if it had one.
  ClassroomFixture::WaitFor([] { return false; }, 50);
  EXPECT_EQ(vell::CaptureTaskIDManager::Instance()->GetTaskIDs(1), sent[0].task_ids);
  // A test uid of 0 means that the id is not filed; sheet uids start at 1.
  EXPECT_EQ(vell::CaptureTaskIDManager::Instance()->GetTestUid("T3-late"), 0u);
}

TEST(CaptureManagerServiceTest, TheBinderTakesEachSeatsGeometryFromTheSeams) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  // Makes the rectangle depend on the seat, so a mix-up shows: "desk-03" has 7 characters and ends
  // in 3, which gives x 70, y 3, width 7 and height 5; "desk-77" gives x 70 and y 7.
  auto rect_of = [](const std::string& id) {
    return QRectF(10.0 * id.size(), id.back() - '0', 7, 5);
  };
  auto polygon_of = [rect_of](const std::string& id) { return QPolygonF(rect_of(id)); };
  vell::SetItemRectFunction(rect_of);
  vell::SetItemPolygonFunction(polygon_of);
  TaskSignals seen;

  // No task-id source is given, so the host is not asked. The split flag is true here and must
  // turn up on each of the four tasks.
  ASSERT_TRUE(CaptureManager::Instance()->CaptureDocuments({}, true));
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return seen.started.size() == 1; }));
  const Tasks& all = seen.started[0].tasks;
  ASSERT_EQ(all.size(), 4u);
  for (const auto& task : all) {
    ASSERT_NE(task.user_data, nullptr) << task.item_id;
    EXPECT_EQ(task.user_data->rect, rect_of(task.item_id));
    EXPECT_EQ(task.user_data->polygon, polygon_of(task.item_id));
    EXPECT_TRUE(task.split_document);
    EXPECT_EQ(task.received, 0);
  }

  // Given seats are taken as given: a seat twice gives two tasks, a seat the layout does not
  // know still gets a task with whatever the seams say for it (the service refuses it).
  vell::CaptureDocumentManager::Instance()->StopCaptureDocumentTasks();
  // The stop is only queued, so the worker is drained before the next request; otherwise the first
  // capture could still be active when that request is made.
  DrainCaptureWorker();
  ScopedLogCapture log;
  EXPECT_FALSE(
      CaptureManager::Instance()->CaptureItems({"desk-03", "desk-03", "desk-77"}, {}, false));
  EXPECT_EQ(log.Count("Failed to request capture document"), 1u);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return seen.failed.size() == 1; }));
  // One unknown seat fails the whole request, and the Failed signal brings back all three tasks,
  // the two for "desk-03" included. That is where their geometry and ids can still be checked.
  const Tasks& given = seen.failed[0].tasks;
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[0].item_id, "desk-03");
  EXPECT_EQ(given[1].item_id, "desk-03");
  EXPECT_NE(given[0].task_id, given[1].task_id);
  EXPECT_EQ(given[2].item_id, "desk-77");
  ASSERT_NE(given[2].user_data, nullptr);
  EXPECT_EQ(given[2].user_data->rect, rect_of("desk-77"));
  EXPECT_EQ(given[2].user_data->polygon, polygon_of("desk-77"));

  // The geometry functions are set for the whole process, so they are taken out again before
  // another test runs.
  vell::SetItemRectFunction(nullptr);
  vell::SetItemPolygonFunction(nullptr);
}

TEST(CaptureManagerServiceTest, TheSameSeatTwiceIsSentTwice) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  TaskSignals seen;
  // The seats are neither in layout order nor unique, so sorting or removing duplicates on the way
  // would change the list compared at the end.
  ASSERT_TRUE(
      CaptureManager::Instance()->CaptureItems({"desk-04", "desk-02", "desk-04"}, {}, false));
  const std::vector<SentCapture> sent = SentCaptures(classroom.sim());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].item_ids.size(), 3u);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return seen.started.size() == 1; }));
  std::vector<std::string> items;
  for (const auto& task : seen.started[0].tasks)
    items.push_back(task.item_id);
  EXPECT_EQ(items, (std::vector<std::string>{"desk-04", "desk-02", "desk-04"}));
}

TEST(CaptureManagerServiceTest, ARefusedRequestFailsAndItsIdsStayPending) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  TaskSignals seen;
  // The simulator answers CaptureDocuments with status 2 from here until the "clear" below, while
  // the connection itself stays up.
  ASSERT_TRUE(classroom.sim().Do("status CaptureDocuments 2"));
  ScopedLogCapture log;
  EXPECT_FALSE(CaptureManager::Instance()->CaptureDocuments({}, false));
  EXPECT_EQ(log.Count("Failed to request capture document"), 1u);
  // The ids are filed under uid 1 before the service answers, and the refusal does not take them
  // out. The failed tasks must carry the same four ids in the same order.
  const std::vector<std::string> pending =
      vell::CaptureTaskIDManager::Instance()->GetPendingTaskIDs(1);
  EXPECT_EQ(pending.size(), 4u);
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return seen.failed.size() == 1; }));
  std::vector<std::string> failed_ids;
  for (const auto& task : seen.failed[0].tasks)
    failed_ids.push_back(task.task_id);
  EXPECT_EQ(failed_ids, pending);
  // The sheet stays, and the next request opens the next one.
  EXPECT_NE(CaptureManager::Instance()->GetSheetData(1), nullptr);
  ASSERT_TRUE(classroom.sim().Do("status CaptureDocuments clear"));
  EXPECT_TRUE(CaptureManager::Instance()->CaptureDocuments({}, false));
  // The refused request used sheet 1, so the accepted one is sheet 2.
  EXPECT_EQ(CaptureManager::Instance()->sheet_count(), 2u);
}

// The stop is queued and not waited for: its (refused) answer comes after the call returned.
TEST(CaptureManagerServiceTest, StopIsTrueOnceQueuedEvenWhenTheServiceRefusesIt) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  ASSERT_TRUE(CaptureManager::Instance()->CaptureDocuments({}, false));
  ASSERT_TRUE(classroom.sim().Do("status StopCaptureAll 2"));
  // The delay separates the two log checks: right after StopCapture returns the refusal cannot
  // have been logged yet, and it appears once the 300 have passed. Without it the first check
  // would race with the worker.
  ASSERT_TRUE(classroom.sim().Do("delay StopCaptureAll 300"));
  ScopedLogCapture log;
  EXPECT_TRUE(CaptureManager::Instance()->StopCapture());
  EXPECT_EQ(log.Count("failed to send stop capture document tasks"), 0u);
  ASSERT_TRUE(ClassroomFixture::WaitFor(
      [&] { return log.Count("failed to send stop capture document tasks") == 1; }));
  EXPECT_EQ(EntriesOf(classroom.sim().Journal(), "StopCaptureAll").size(), 1u);
}

TEST(CaptureManagerServiceTest, WithoutAConnectionTheSheetStillOpensAndNothingIsAsked) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  // Only the flag is cleared and the simulator keeps running, so its journal can still be read,
  // and setting the flag again is enough for the last capture to succeed.
  vell::ZUIDataManager::Instance()->connected = false;
  CaptureManager* sheets = CaptureManager::Instance();
  vell::UIModel* model = vell::UIModel::Instance();
  int asked = 0;
  auto source = [&asked](const std::string&, const std::string&) {
    ++asked;
    return std::string("T");
  };
  // One capture spans both requests, so the count of the message grows with the sheet number: 1
  // after the first, 2 after the second.
  ScopedLogCapture log;
  const std::function<bool()> requests[] = {
      [&] { return sheets->CaptureDocuments(source, false); },
      [&] { return sheets->CaptureItems({"desk-01"}, source, false); },
  };
  uint32_t sheet = 0;
  for (const auto& request : requests) {
    ++sheet;
    EXPECT_FALSE(request());
    EXPECT_EQ(log.Count("Failed to capture document all with no connection build yet"), sheet);
    EXPECT_EQ(sheets->sheet_count(), sheet);
    EXPECT_EQ(model->GetSheetIndex(), static_cast<int32_t>(sheet));
    EXPECT_EQ(model->GetTestId(), sheet);
  }
  // The request ends in BeginCapture, before ZUIDataManager is called, so the message for a failed
  // request must be absent.
  EXPECT_EQ(log.Count("Failed to request capture document"), 0u);
  EXPECT_EQ(asked, 0);
  // An empty last id shows that no capture id was drawn, as the connection is checked first.
  EXPECT_TRUE(vell::CaptureIDGenerator::Instance()->last_id().empty());
  EXPECT_TRUE(vell::CaptureTaskIDManager::Instance()->GetTaskIDs(1).empty());
  EXPECT_TRUE(EntriesOf(classroom.sim().Journal(), "CaptureDocuments").empty());

  vell::ZUIDataManager::Instance()->connected = true;
  EXPECT_TRUE(sheets->CaptureDocuments({}, false));
  // The two failed requests took sheets 1 and 2, so this one is the third.
  EXPECT_EQ(sheets->sheet_count(), 3u);
}

// No seat to capture: the facade refuses the empty list, so the request fails like a refusal.
TEST(CaptureManagerServiceTest, AnEmptyTaskListFails) {
  ClassroomFixture classroom(RequestOptions());
  StartClassroom(classroom);
  TaskSignals seen;
  ASSERT_TRUE(classroom.sim().Do("layout clear"));
  vell::ItemLayoutManager* layout = vell::ItemLayoutManager::Instance();
  // Waits until no seat is present. An empty layout passes as well as one that keeps its items but
  // marks them absent.
  ASSERT_TRUE(ClassroomFixture::WaitFor([&] {
    for (const vell::Item& item : layout->GetItems()) {
      if (item.present)
        return false;
    }
    return true;
  }));
  const std::function<bool()> requests[] = {
      [] { return CaptureManager::Instance()->CaptureDocuments({}, false); },
      [] { return CaptureManager::Instance()->CaptureItems({}, {}, false); },
  };
  size_t count = 0;
  for (const auto& request : requests) {
    ++count;
    // A new log capture for each pass, so the count is 1 both times; `seen` spans both passes,
    // which is why its size is compared with `count`.
    ScopedLogCapture log;
    EXPECT_FALSE(request());
    EXPECT_EQ(log.Count("Failed to request capture document"), 1u);
    const auto refused = log.Matching("failed to send capture document tasks");
    ASSERT_EQ(refused.size(), 1u);
    // The blanks around the 2 keep longer codes such as 12 or 20 from matching.
    EXPECT_NE(refused[0].text.find(" error: 2 "), std::string::npos) << refused[0].text;
    ASSERT_TRUE(ClassroomFixture::WaitFor([&] { return seen.failed.size() == count; }));
    EXPECT_TRUE(seen.failed.back().tasks.empty());
  }
  // The journal has no CaptureDocuments call, so the error 2 above was produced inside the library
  // and not by the service.
  EXPECT_TRUE(EntriesOf(classroom.sim().Journal(), "CaptureDocuments").empty());
}

}  // namespace
}  // namespace vell_test

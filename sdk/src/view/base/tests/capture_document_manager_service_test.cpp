// The capture-document manager against the simulator, started through the classroom fixture
// in the view controller's order: sending and sorting, refusals, finishing, stopping, and the
// end of a capture that a service restart cut off. The signals from the request worker reach
// the main thread queued.
#include "view/base/capture_document_manager.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "support/classroom_fixture.h"
#include "support/item_layout_manager_peer.h"
#include "support/log_capture.h"
#include "view/base/document/document_data_center.h"
#include "view/base/request_manager.h"

namespace vell_test {
namespace {

using Manager = vell::CaptureDocumentManager;
using Tasks = Manager::CaptureDocumentTasks;

// Keeps the order of the items and derives each task id from its item: "desk-01" gives
// "T-desk-01". Report and the documents made by hand below build the same ids.
Tasks MakeTasks(const std::vector<std::string>& items, const std::string& prefix = "T-") {
  Tasks tasks;
  for (const std::string& item : items) {
    Manager::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = prefix + item;
    tasks.push_back(task);
  }
  return tasks;
}

std::vector<std::string> ItemsOf(const Tasks& tasks) {
  std::vector<std::string> items;
  for (const auto& task : tasks)
    items.push_back(task.item_id);
  return items;
}

// Lays the items out in one row, in the order given, so the column number is the position in the
// list.
pilot::Layout LayoutOf(const std::vector<std::string>& items) {
  pilot::Layout layout;
  layout.kind = pilot::kLayoutKindDesk;
  layout.width = 880;
  layout.height = 540;
  int col = 0;
  for (const std::string& id : items) {
    pilot::LayoutItem item;
    item.id = id;
    // Drops the five characters of "desk-", so "desk-05" gets "device-05". An id shorter than five
    // characters would make substr throw.
    item.device_id = "device-" + id.substr(5);
    item.type = pilot::kItemTypeDesk;
    item.valid = true;
    item.grid_row = 0;
    item.grid_col = col++;
    item.geometry.width = 100;
    item.geometry.height = 80;
    // Centres lie 110 apart and items are 100 wide, which leaves gaps of 10: columns 0, 1 and 2
    // are centred at 50, 160 and 270. Five items end at 540, inside the width of 880.
    item.geometry.cx = 50.0f + 110.0f * item.grid_col;
    item.geometry.cy = 40;
    item.geometry.type = 2;
    layout.items.push_back(item);
  }
  return layout;
}

// One recorded signal. The arguments are held by value, so they can still be checked after the
// manager has dropped its own record of the capture.
struct Emitted {
  std::string kind;
  std::string capture_id;
  Tasks tasks;
  vell::CaptureType type;
  uint32_t test_uid;
};

// Records every signal of the manager as it reaches the main thread.
class Recorder {
 public:
  // The receiver_ object is the context of each connection, so a signal emitted on another thread
  // is queued to the thread that made the Recorder, and signals_ is filled on that thread alone.
  // The connections end with receiver_.
  explicit Recorder(Manager* manager) {
    auto record = [this](const char* kind) {
      return [this, kind](std::string id, Tasks tasks, vell::CaptureType type, uint32_t uid) {
        signals_.push_back({kind, id, tasks, type, uid});
      };
    };
    QObject::connect(manager, &Manager::CaptureDocumentTasksStarted, &receiver_, record("started"));
    QObject::connect(manager, &Manager::CaptureDocumentTasksFailed, &receiver_, record("failed"));
    QObject::connect(manager, &Manager::CaptureDocumentTasksFinished, &receiver_,
                     record("finished"));
    QObject::connect(manager, &Manager::CaptureDocumentTasksStopped, &receiver_, record("stopped"));
  }
  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& s : signals_)
      n += s.kind == kind;
    return n;
  }
  // Searches from the newest signal back and gives null if there is none of that kind. The pointer
  // leads into signals_, so it must be used before another signal is recorded, which may move the
  // elements.
  const Emitted* Last(const std::string& kind) const {
    for (auto it = signals_.rbegin(); it != signals_.rend(); ++it)
      if (it->kind == kind)
        return &*it;
    return nullptr;
  }
  // The count is a total since the Recorder was made, not a number of new signals: to wait for one
  // more, pass the earlier count plus one.
  bool WaitFor(const std::string& kind, size_t count) {
    return ClassroomFixture::WaitFor([&] { return Count(kind) >= count; });
  }

 private:
  QObject receiver_;
  std::vector<Emitted> signals_;
};

// Lets every request posted to the type-1 worker so far run, then delivers what it emitted.
void DrainCaptureWorker() {
  // The task does nothing itself; it marks the end of the work queued before it. A failed
  // assertion here returns from this helper only, and the calling test goes on.
  auto token = vell::RequestManager::Instance()->PostTask(
      [](vell::RequestManager::TokenPtr) { return true; }, nullptr, false, 1);
  ASSERT_NE(token, nullptr);
  token->Wait();
  // The condition is never true, so the wait uses up its whole time instead of returning early.
  ClassroomFixture::WaitFor([] { return false; }, 50);
}

// Joins the requests of all the CaptureDocuments entries and sorts the items by where each id
// first appears. An item that was not sent is left out, so a comparison with the full list fails.
// No id may be the beginning of another: "desk-1" would also be found in "desk-10".
std::vector<std::string> CaptureOrderInJournal(PilotSimProcess& sim,
                                               const std::vector<std::string>& items) {
  std::string text;
  for (const auto& entry : EntriesOf(sim.Journal(), "CaptureDocuments"))
    text += entry.request;
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& item : items) {
    const size_t at = text.find("item_id=" + item);
    if (at != std::string::npos)
      found.emplace_back(at, item);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (auto& f : found)
    order.push_back(f.second);
  return order;
}

ClassroomFixture::Options CaptureOptions(const char* scenario) {
  ClassroomFixture::Options options;
  options.scenario_json = scenario;
  options.document_intake = true;
  options.capture_documents = true;
  return options;
}

// The tasks are given as 6, 5, 3, 1, so that the order sent (1, 3, 5, then the unlisted 6) differs
// from the order given, which the record, the signals and the log must keep.
TEST(CaptureDocumentServiceTest, SendsInLayoutOrderFinishesAndStops) {
  ClassroomFixture classroom(CaptureOptions(R"({"seats": 6})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // The seat layout knows desks 1 to 5; desk 6 is a seat the layout does not list.
  ItemLayoutManagerPeer::ApplyLayout(
      LayoutOf({"desk-01", "desk-02", "desk-03", "desk-04", "desk-05"}));
  // The layout had to be applied before the request, because sending sorts the tasks by it.
  Manager* manager = Manager::Instance();
  Recorder recorder(manager);
  ScopedLogCapture log;
  const Tasks given = MakeTasks({"desk-06", "desk-05", "desk-03", "desk-01"});
  auto token =
      manager->RequestCaptureDocumentTasks("capture-a", given, vell::CAPTURE_TYPE_MULTI, 3);
  ASSERT_NE(token, nullptr);
  token->Wait();
  ASSERT_TRUE(token->result());
  EXPECT_EQ(manager->GetCurrentCaptureId(), "capture-a");

  // The order of the ids passed in does not matter, as the helper sorts by position in the
  // journal; the expected list on the right is what is tested.
  EXPECT_EQ(CaptureOrderInJournal(classroom.sim(), {"desk-01", "desk-03", "desk-05", "desk-06"}),
            (std::vector<std::string>{"desk-01", "desk-03", "desk-05", "desk-06"}));
  auto record = manager->GetCaptureDocumentData("capture-a");
  ASSERT_NE(record, nullptr);
  // Sorting is for the request alone: the stored record still has desk-06 first.
  EXPECT_EQ(ItemsOf(record->tasks), ItemsOf(given));
  EXPECT_EQ(record->capture_type, vell::CAPTURE_TYPE_MULTI);
  EXPECT_EQ(record->test_uid, 3u);

  // Started comes queued from the request worker with its arguments intact, in given order.
  ASSERT_TRUE(recorder.WaitFor("started", 1));
  // The pointer is used up before the next wait, during which new signals may be recorded.
  const Emitted* started = recorder.Last("started");
  EXPECT_EQ(started->capture_id, "capture-a");
  EXPECT_EQ(ItemsOf(started->tasks), ItemsOf(given));
  EXPECT_EQ(started->type, vell::CAPTURE_TYPE_MULTI);
  EXPECT_EQ(started->test_uid, 3u);
  auto status = manager->GetCaptureStatus("capture-a");
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->items.size(), 4u);
  // Status items follow the given order too. Index 1 is desk-05, which the layout maps to
  // device-05; index 0 is desk-06, which the layout does not list, so its device id stays empty.
  EXPECT_EQ(status->items[1]->device_id, "device-05");
  EXPECT_EQ(status->items[0]->device_id, "");

  const auto sent = log.Matching("send capture document tasks, capture id: capture-a");
  ASSERT_EQ(sent.size(), 1u);
  const std::string list = Manager::TaskListText(given);
  // The time used differs from run to run, so the text before it and the text after it are checked
  // separately.
  EXPECT_NE(sent[0].text.find(" test uid: 3 capture type CAPTURE_TYPE_MULTI used time: "),
            std::string::npos);
  const std::string tail = "ms which is tasks: " + list;
  // Guards the subtraction below: the sizes are unsigned, and a line shorter than the tail would
  // wrap round to a huge offset.
  ASSERT_GE(sent[0].text.size(), tail.size());
  EXPECT_EQ(sent[0].text.substr(sent[0].text.size() - tail.size()), tail) << sent[0].text;
  // Numbering starts at 1 and each entry begins with a newline, so the list can follow a log
  // prefix directly.
  EXPECT_EQ(list,
            "\n[1]: item id: desk-06 task id: T-desk-06\n[2]: item id: desk-05 task id: "
            "T-desk-05\n[3]: item id: desk-03 task id: T-desk-03\n[4]: item id: desk-01 task "
            "id: T-desk-01");

  // Finished is emitted with no lock held: a direct receiver may call back into the manager.
  std::string seen_in_receiver;
  QObject direct;
  // A direct connection runs the lambda inside the emit, on the emitting thread. If the manager
  // still held a non-recursive lock that GetCurrentCaptureId takes, this call would hang. The
  // string is declared before the receiver, so it outlives the connection.
  QObject::connect(
      manager, &Manager::CaptureDocumentTasksFinished, &direct,
      [&](std::string, Tasks, vell::CaptureType, uint32_t) {
        seen_in_receiver = manager->GetCurrentCaptureId();
      },
      Qt::DirectConnection);
  ASSERT_TRUE(recorder.WaitFor("finished", 1));
  EXPECT_EQ(seen_in_receiver, "capture-a");
  EXPECT_EQ(ItemsOf(recorder.Last("finished")->tasks), ItemsOf(given));
  EXPECT_TRUE(manager->GetCaptureStatus("capture-a")->finished);
  EXPECT_TRUE(manager->GetCaptureDocumentData("capture-a")->finished);
  EXPECT_EQ(log.Count("capture document tasks finished, capture id: capture-a capture type: "
                      "CAPTURE_TYPE_MULTI test uid: 3"),
            1u);
  // A duplicate document re-emits it.
  ASSERT_FALSE(classroom.documents().empty());
  // The count is read right after the emit with no wait, so the whole path from document to
  // recorded signal has to run within this call.
  emit vell::DocumentDataCenter::Instance()->ReceivedDocument(classroom.documents().front());
  EXPECT_EQ(recorder.Count("finished"), 2u);

  // Stop after finishing: the service is told, Stopped carries the tasks, no records remain.
  ASSERT_TRUE(manager->StopCaptureDocumentTasks());
  ASSERT_TRUE(recorder.WaitFor("stopped", 1));
  EXPECT_EQ(ItemsOf(recorder.Last("stopped")->tasks), ItemsOf(given));
  EXPECT_EQ(recorder.Last("stopped")->capture_id, "capture-a");
  EXPECT_EQ(EntriesOf(classroom.sim().Journal(), "StopCaptureAll").size(), 1u);
  // Stopping drops the data record, which is why the next stop and the next document find nothing
  // for capture-a.
  EXPECT_EQ(manager->GetCaptureDocumentData("capture-a"), nullptr);
  EXPECT_EQ(log.Count("stop capture document tasks finished, capture id: capture-a capture "
                      "type: 1 test uid: 3 which is tasks: " +
                      list),
            1u);
  // The status record stays.
  EXPECT_NE(manager->GetCaptureStatus("capture-a"), nullptr);

  // The current id is still capture-a but its record is gone, so this stop just logs. No signal
  // marks its end, hence the drain before counting; the counts of signals and of service calls
  // stay at 1.
  ASSERT_TRUE(manager->StopCaptureDocumentTasks());
  DrainCaptureWorker();
  EXPECT_EQ(log.Count("failed to find capture document tasks by capture_id: capture-a to stop "
                      "capture document tasks"),
            1u);
  EXPECT_EQ(recorder.Count("stopped"), 1u);
  EXPECT_EQ(EntriesOf(classroom.sim().Journal(), "StopCaptureAll").size(), 1u);
  // A document for a stopped capture is logged and otherwise ignored: the finished count stays at
  // 2.
  emit vell::DocumentDataCenter::Instance()->ReceivedDocument(classroom.documents().front());
  EXPECT_EQ(log.Count("CaptureDocumentManager::OnDocumentReceived: CaptureDocumentData not "
                      "found for capture_id: capture-a"),
            1u);
  EXPECT_EQ(recorder.Count("finished"), 2u);
}

// Each refusal must log its error, emit failed, and leave capture-1 both current and on record.
TEST(CaptureDocumentServiceTest, RefusalsLeaveTheEarlierCaptureAlone) {
  ClassroomFixture classroom(CaptureOptions(R"({"seats": 3})"));
  std::string error;
  ASSERT_TRUE(classroom.Start(&error)) << error;
  // Documents stay due: the service hands none out.
  ASSERT_TRUE(classroom.sim().Do("status GetCapturedDocument 3"));
  Manager* manager = Manager::Instance();
  Recorder recorder(manager);
  ScopedLogCapture log;
  // Uses CAPTURE_TYPE_ALL while the refused requests use CAPTURE_TYPE_MULTI, so the type 0 in the
  // stop lines below shows that they speak of capture-1.
  auto first = manager->RequestCaptureDocumentTasks("capture-1", MakeTasks({"desk-01"}),
                                                    vell::CAPTURE_TYPE_ALL, 1);
  first->Wait();
  ASSERT_TRUE(first->result());

  // One refused request; error is the code expected in its log line.
  struct Row {
    const char* what;
    std::string capture_id;
    Tasks tasks;
    uint32_t test_uid;
    int error;
  };
  // The first row is refused with 17 because the document of capture-1 is still due. An empty list
  // and a test uid of 0 both give 2, even with that capture pending.
  const std::vector<Row> rows = {
      {"second capture while documents are due", "capture-2", MakeTasks({"desk-02"}), 1, 17},
      {"empty task list", "capture-3", {}, 1, 2},
      {"test uid 0", "capture-4", MakeTasks({"desk-03"}), 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken before the request, so that the wait below asks for this row's own signal: the totals
    // go from 0 to 3 over the rows.
    const size_t failed = recorder.Count("failed");
    auto token = manager->RequestCaptureDocumentTasks(row.capture_id, row.tasks,
                                                      vell::CAPTURE_TYPE_MULTI, row.test_uid);
    token->Wait();
    EXPECT_FALSE(token->result());
    EXPECT_EQ(log.Count("failed to send capture document tasks, capture id: " + row.capture_id +
                        " test uid: " + std::to_string(row.test_uid) +
                        " capture type: CAPTURE_TYPE_MULTI error: " + std::to_string(row.error) +
                        " which tasks is: " + Manager::TaskListText(row.tasks)),
              1u);
    ASSERT_TRUE(recorder.WaitFor("failed", failed + 1));
    EXPECT_EQ(recorder.Last("failed")->capture_id, row.capture_id);
    // The current id must not move to the refused capture, or a later stop would look for the
    // wrong one.
    EXPECT_EQ(manager->GetCurrentCaptureId(), "capture-1");
    EXPECT_EQ(manager->GetCaptureDocumentData(row.capture_id), nullptr);
  }
  EXPECT_NE(manager->GetCaptureDocumentData("capture-1"), nullptr);

  // A refused stop: its ERROR line and nothing else.
  ASSERT_TRUE(classroom.sim().Do("status StopCaptureAll 0"));
  // Returns true although the service refuses, so the result does not tell the outcome. That shows
  // in the log, the signals and the record.
  ASSERT_TRUE(manager->StopCaptureDocumentTasks());
  DrainCaptureWorker();
  EXPECT_EQ(log.Count("failed to send stop capture document tasks, capture id: capture-1 "
                      "capture type: 0 test uid: 1 error: "),
            1u);
  EXPECT_EQ(recorder.Count("stopped"), 0u);
  // The record survives a refused stop, so a later stop can still find capture-1, as the last one
  // in this test does.
  EXPECT_NE(manager->GetCaptureDocumentData("capture-1"), nullptr);

  // With the facade destroyed: error 3, and no facade is used.
  classroom.DestroyFacade();
  ASSERT_EQ(classroom.facade(), nullptr);
  // A request without a facade still gives a token to wait on, and its result is false.
  auto late = manager->RequestCaptureDocumentTasks("capture-5", MakeTasks({"desk-01"}),
                                                   vell::CAPTURE_TYPE_MULTI, 2);
  late->Wait();
  EXPECT_FALSE(late->result());
  EXPECT_EQ(log.Count("failed to send capture document tasks, capture id: capture-5 test uid: 2 "
                      "capture type: CAPTURE_TYPE_MULTI error: 3 which tasks is: "),
            1u);
  // The stop is still accepted and then fails on the worker with the same error 3, without a
  // stopped signal.
  ASSERT_TRUE(manager->StopCaptureDocumentTasks());
  DrainCaptureWorker();
  EXPECT_EQ(log.Count("failed to send stop capture document tasks, capture id: capture-1 "
                      "capture type: 0 test uid: 1 error: 3 which is tasks: "),
            1u);
  EXPECT_EQ(recorder.Count("stopped"), 0u);
}

// A finishes; B's seats then get no documents and no status from the service, and the
// service restart's reports (status 5) are handed in.
class CutCaptureTest : public ::testing::Test {
 protected:
  // Leaves A finished and on record, and B started with one of its four documents in: desk-04,
  // desk-05 and desk-06 are missing. A must finish before the service's answers are overridden, or
  // its documents would be held back as well.
  void SetUp() override {
    classroom_ = std::make_unique<ClassroomFixture>(CaptureOptions(R"({"seats": 6})"));
    std::string error;
    ASSERT_TRUE(classroom_->Start(&error)) << error;
    manager_ = Manager::Instance();
    recorder_ = std::make_unique<Recorder>(manager_);
    auto a = manager_->RequestCaptureDocumentTasks("A", MakeTasks({"desk-01", "desk-02"}),
                                                   vell::CAPTURE_TYPE_MULTI, 1);
    a->Wait();
    ASSERT_TRUE(a->result());
    ASSERT_TRUE(recorder_->WaitFor("finished", 1));
    ASSERT_TRUE(classroom_->sim().Do("status GetCapturedDocument 3"));
    ASSERT_TRUE(classroom_->sim().Do("status GetCaptureStatus 1"));
    // Requested after both overrides, so the service has no moment in which to hand out a document
    // of B.
    auto b = manager_->RequestCaptureDocumentTasks("B", b_tasks_, vell::CAPTURE_TYPE_MULTI, 2);
    b->Wait();
    ASSERT_TRUE(b->result());
    // The second started is B's; the first was A's.
    ASSERT_TRUE(recorder_->WaitFor("started", 2));
    // Kept so that a test can hand A's document in again after B has ended. The first document
    // received is one of A's, since B gets none from the service.
    document_a_ = classroom_->documents().front();
    // From here on the reports are the test's alone: the client's own reports of B (its
    // bookkeeping while the service answers with the override) would overwrite the 5s.
    QObject::disconnect(classroom_->facade(), &vell_app::ZAppInterface::sigDocStatus, manager_,
                        nullptr);
    // A report the poll thread queued before the disconnect still reaches the manager: let it
    // arrive now, before the test's own reports, which it would otherwise overwrite.
    ClassroomFixture::WaitFor([] { return false; }, 300);
    // One of B's documents did arrive.
    Hand(vell::Document::Create("desk-03", "T-desk-03", "B", {}));
  }

  // Emits on the calling thread, standing in for the arrival of a document from the service.
  void Hand(std::shared_ptr<vell::Document> document) {
    emit vell::DocumentDataCenter::Instance()->ReceivedDocument(std::move(document));
  }
  // Hands the manager one report on B for all the given items. The task ids are built as in
  // MakeTasks, so they match those in b_tasks_.
  void Report(const std::vector<std::string>& items, int32_t status = 5) {
    std::vector<pilot::CaptureStatusData> report;
    for (const std::string& item : items) {
      pilot::CaptureStatusData data;
      data.capture_id = "B";
      data.item_id = item;
      data.task_id = "T-" + item;
      data.status = static_cast<pilot::CaptureStatus>(status);
      report.push_back(data);
    }
    manager_->OnDocStatus(report);
    // Gives the signals queued by the report time to arrive before the test looks at the recorder.
    ClassroomFixture::WaitFor([] { return false; }, 50);
  }

  const Tasks b_tasks_ = MakeTasks({"desk-03", "desk-04", "desk-05", "desk-06"});
  // Members are destroyed in reverse order, so the recorder and its connections go before the
  // classroom does.
  std::unique_ptr<ClassroomFixture> classroom_;
  Manager* manager_ = nullptr;
  std::unique_ptr<Recorder> recorder_;
  std::shared_ptr<vell::Document> document_a_;
  // Made with the fixture, before SetUp runs, so the counts take in the lines logged for A and
  // during the set-up.
  ScopedLogCapture log_;
};

// One document and three reports account for all four tasks of B, so it ends, with stopped rather
// than finished because documents are missing.
TEST_F(CutCaptureTest, StatusFiveForEveryMissingDocumentEndsTheCaptureOnce) {
  Report({"desk-04", "desk-05", "desk-06"});
  ASSERT_TRUE(recorder_->WaitFor("stopped", 1));
  const Emitted* stopped = recorder_->Last("stopped");
  EXPECT_EQ(stopped->capture_id, "B");
  // The signal carries all four tasks, including desk-03, whose document did arrive.
  EXPECT_EQ(ItemsOf(stopped->tasks), ItemsOf(b_tasks_));
  EXPECT_EQ(stopped->test_uid, 2u);
  EXPECT_EQ(log_.Count("capture document tasks ended without documents, capture id: B which is "
                       "tasks: " +
                       Manager::TaskListText(b_tasks_)),
            1u);
  // The manager ends the capture on its own side: no stop request goes to the service.
  EXPECT_TRUE(EntriesOf(classroom_->sim().Journal(), "StopCaptureAll").empty());
  EXPECT_EQ(manager_->GetCaptureDocumentData("B"), nullptr);
  // Only the cut capture loses its record; the finished one keeps it.
  EXPECT_NE(manager_->GetCaptureDocumentData("A"), nullptr);

  // The same report again ends nothing more.
  Report({"desk-04", "desk-05", "desk-06"});
  // A second end, had one been posted, would have run and been delivered by the time of the count.
  DrainCaptureWorker();
  EXPECT_EQ(recorder_->Count("stopped"), 1u);

  // B has no record any more, so a late document of it is just logged.
  Hand(vell::Document::Create("desk-04", "T-desk-04", "B", {}));
  EXPECT_EQ(log_.Count("CaptureDocumentData not found for capture_id: B"), 1u);
  const size_t finished = recorder_->Count("finished");
  // The record is found by the document's own capture id, not the current one, so A's document
  // still re-emits finished after B came and went.
  Hand(document_a_);
  EXPECT_EQ(recorder_->Count("finished"), finished + 1);
}

// The document of desk-03 and two reports cover three of the four tasks, and desk-06 keeps B open.
// Its document then completes the count, so the check for the end has to run when documents arrive
// as well as on reports.
TEST_F(CutCaptureTest, TwoOfThreeEndNothingUntilTheThirdDocumentArrives) {
  Report({"desk-04", "desk-05"});
  DrainCaptureWorker();
  EXPECT_EQ(recorder_->Count("stopped"), 0u);
  EXPECT_NE(manager_->GetCaptureDocumentData("B"), nullptr);
  Hand(vell::Document::Create("desk-06", "T-desk-06", "B", {}));
  ASSERT_TRUE(recorder_->WaitFor("stopped", 1));
  EXPECT_EQ(recorder_->Last("stopped")->capture_id, "B");
  // B ends as stopped even though its last missing piece was a document, since desk-04 and desk-05
  // never got theirs.
  EXPECT_EQ(recorder_->Count("finished"), 1u);  // A's only
  EXPECT_EQ(manager_->GetCaptureDocumentData("B"), nullptr);
}

// The stop is queued first and removes B's record, so the reports must not end B a second time,
// whether they come in before or after the stop has run.
TEST_F(CutCaptureTest, AStopPostedFirstLeavesNothingToEnd) {
  ASSERT_TRUE(manager_->StopCaptureDocumentTasks());
  Report({"desk-04", "desk-05", "desk-06"});
  DrainCaptureWorker();
  ASSERT_TRUE(recorder_->WaitFor("stopped", 1));
  // Drains once more after the first stopped signal, so that a second one would be seen by the
  // count.
  DrainCaptureWorker();
  EXPECT_EQ(recorder_->Count("stopped"), 1u);
  // The single service call is the one made by the explicit stop.
  EXPECT_EQ(EntriesOf(classroom_->sim().Journal(), "StopCaptureAll").size(), 1u);
  EXPECT_EQ(log_.Count("capture document tasks ended without documents"), 0u);
}

}  // namespace
}  // namespace vell_test

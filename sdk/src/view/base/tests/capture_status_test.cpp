// The capture-document manager's status records, with the device service's capture-status
// reports handed in (no service): queue index and changed flag, reports naming two captures,
// empty reports, and the per-seat query across captures of one test uid.
#include "view/base/capture_document_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/logging.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using Manager = CaptureDocumentManager;

// Makes one task per item id in the order given. The task id is "T-" plus the item id, the same
// form that Report() writes, so a report and the task it is about carry matching ids.
Manager::CaptureDocumentTasks Tasks(const std::vector<std::string>& items) {
  Manager::CaptureDocumentTasks tasks;
  for (const std::string& item : items) {
    Manager::CaptureDocumentTask task;
    task.item_id = item;
    task.task_id = "T-" + item;
    task.user_data = std::make_shared<UserData>();
    // The first test expects this same rectangle in the seat record, which shows that it travels
    // from the task's user data into the record.
    task.user_data->rect = QRectF(1, 2, 30, 40);
    tasks.push_back(task);
  }
  return tasks;
}

// The status comes in as a plain number and is cast to the service's enum, so the tables below can
// state the same number for the report and for the record.
pilot::CaptureStatusData Report(const std::string& capture,
                                const std::string& item,
                                int32_t status,
                                int32_t queue_index) {
  pilot::CaptureStatusData data;
  data.capture_id = capture;
  data.item_id = item;
  data.task_id = "T-" + item;
  data.status = static_cast<pilot::CaptureStatus>(status);
  data.queue_index = queue_index;
  return data;
}

// Each test feeds the manager in two steps: Started() creates the records of a capture, then
// OnDocStatus() updates them. The results are read back through Seat(), and what the manager
// emitted is read from the two lists filled in SetUp().
class CaptureStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = Manager::Instance();
    ASSERT_TRUE(manager_->Start());
    QObject::connect(manager_, &Manager::CaptureDocumentTasksStatusChanged, &receiver_,
                     [this](std::string capture_id, std::shared_ptr<Manager::CaptureStatus> s) {
                       // Both lists grow together on each emission, so the last entry of one
                       // belongs to the last entry of the other.
                       emitted_ids_.push_back(capture_id);
                       emitted_.push_back(s);
                     });
  }
  void TearDown() override { manager_->Stop(); }

  // As the started callback of an accepted capture would (same thread: handled at once).
  void Started(const std::string& capture,
               const std::vector<std::string>& items,
               uint32_t test_uid = 1) {
    // The manager's own signal is emitted in place of a real request, so no service is needed and
    // the records can be read as soon as this returns.
    emit manager_->CaptureDocumentTasksStarted(capture, Tasks(items), CAPTURE_TYPE_MULTI, test_uid);
  }

  // Finds the record by capture and item together, since one item id can occur in several
  // captures. An unknown capture and an unknown item both give null. The pointer returned is the
  // one held in the status's item list, not a copy.
  std::shared_ptr<Manager::CaptureStatusData> Seat(const std::string& capture,
                                                   const std::string& item) {
    auto status = manager_->GetCaptureStatus(capture);
    if (!status)
      return nullptr;
    for (auto& data : status->items)
      if (data->item_id == item)
        return data;
    return nullptr;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  AtExitManager exit_manager_;
  Manager* manager_ = nullptr;
  QObject receiver_;
  std::vector<std::string> emitted_ids_;
  std::vector<std::shared_ptr<Manager::CaptureStatus>> emitted_;
};

TEST_F(CaptureStatusTest, StartedCreatesOneRecordPerSeatInTaskOrder) {
  // The ids are deliberately out of alphabetical order: a manager that sorted its seats would
  // return s1 first and fail.
  Started("A", {"s2", "s1"}, 3);
  auto status = manager_->GetCaptureStatus("A");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->capture_type, CAPTURE_TYPE_MULTI);
  EXPECT_EQ(status->test_uid, 3u);
  EXPECT_FALSE(status->finished);
  EXPECT_GT(status->start_time, 0);
  EXPECT_EQ(status->start_time % 1000, 0);
  ASSERT_EQ(status->items.size(), 2u);
  EXPECT_EQ(status->items[0]->item_id, "s2");
  EXPECT_EQ(status->items[0]->task_id, "T-s2");
  // Before any report a seat has queue index -1 and status 0.
  EXPECT_EQ(status->items[0]->queue_index, -1);
  EXPECT_EQ(status->items[0]->status, 0);
  EXPECT_EQ(status->items[0]->rect, QRectF(1, 2, 30, 40));
  EXPECT_EQ(status->items[0]->start_time, status->start_time);
  // The task sets no angle, so only the range can be checked, with both ends allowed.
  EXPECT_GE(status->items[0]->angle, 0);
  EXPECT_LE(status->items[0]->angle, 360);
  EXPECT_EQ(manager_->GetCurrentCaptureId(), "A");
}

// One table of reports handed in one after another: A is the older capture, B the current.
TEST_F(CaptureStatusTest, ReportsUpdateTheSeatRecordsAsTheyCome) {
  // Both captures hold the same two seats, so an update that matched on the item id alone would
  // reach the wrong record. B is started last and so becomes the current capture.
  Started("A", {"s1", "s2"});
  Started("B", {"s1", "s2"});
  ASSERT_EQ(manager_->GetCurrentCaptureId(), "B");
  struct Expect {
    std::string capture, item;
    int32_t status, queue_index;
    bool changed;
  };
  struct Row {
    const char* what;
    std::vector<pilot::CaptureStatusData> report;
    std::vector<Expect> seats;
    std::string emitted;  // capture id of the status emitted; empty: a null status
    size_t foreign_warnings, multiple_warnings;
  };
  // The rows build on each other and can't be reordered. B's s1 starts at index -1, takes 3 from
  // its first report, and keeps 3 when later reports say 1 and 0. The changed flag tells whether
  // the report's status differs from the stored one: 0 to 2 sets it, 2 to 2 clears it, 2 to 1 sets
  // it again.
  const std::vector<Row> rows = {
      {"0 to 2 with 3 takes the index",
       {Report("B", "s1", 2, 3)},
       {{"B", "s1", 2, 3, true}},
       "B",
       0,
       0},
      {"2 with 1 keeps it, unchanged",
       {Report("B", "s1", 2, 1)},
       {{"B", "s1", 2, 3, false}},
       "B",
       0,
       0},
      {"1 after 2 keeps it, changed",
       {Report("B", "s1", 1, 0)},
       {{"B", "s1", 1, 3, true}},
       "B",
       0,
       0},
      {"current and older capture",
       {Report("B", "s2", 2, 4), Report("A", "s1", 2, 7), Report("A", "s2", 1, 8)},
       {{"B", "s2", 2, 4, true}, {"A", "s1", 2, 7, true}, {"A", "s2", 1, 8, true}},
       "B",
       2,
       2},
      {"older capture first",
       {Report("A", "s1", 1, 0), Report("B", "s2", 1, 0)},
       {{"A", "s1", 1, 7, true}, {"B", "s2", 1, 4, true}},
       "A",
       1,
       1},
      {"unknown capture and unknown seat are skipped",
       {Report("X", "s1", 2, 1), Report("B", "nope", 2, 1)},
       {{"B", "s1", 1, 3, true}},
       "B",
       1,
       0},
      {"empty report", {}, {}, "", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vell_test::ScopedLogCapture log;
    const size_t before = emitted_.size();
    // Each call emits exactly once, however many captures the report names and even when it is
    // empty.
    manager_->OnDocStatus(row.report);
    ASSERT_EQ(emitted_.size(), before + 1);
    EXPECT_EQ(emitted_ids_.back(), "B");  // always the current capture id
    // The status emitted belongs to the first known capture in the report: A when A comes first,
    // but B after the unknown X. Comparing the pointers also shows that it is the manager's own
    // record.
    if (row.emitted.empty())
      EXPECT_EQ(emitted_.back(), nullptr);
    else
      EXPECT_EQ(emitted_.back(), manager_->GetCaptureStatus(row.emitted));
    // A seat that the report doesn't name keeps its flag: in the unknown-seat row, B's s1 still
    // shows the change from 2 to 1 made three rows earlier.
    for (const Expect& expect : row.seats) {
      auto seat = Seat(expect.capture, expect.item);
      ASSERT_NE(seat, nullptr);
      EXPECT_EQ(seat->status, expect.status) << expect.capture << " " << expect.item;
      EXPECT_EQ(seat->queue_index, expect.queue_index) << expect.capture << " " << expect.item;
      EXPECT_EQ(seat->changed, expect.changed) << expect.capture << " " << expect.item;
    }
    // The log capture is new for each row, so the counts are per report. This line is expected
    // once for each entry naming a capture other than B, so two A entries give 2.
    EXPECT_EQ(log.Count("received a capture status which not belong current capture id(B): "),
              row.foreign_warnings);
    // Counted for each entry of a known capture that differs from the first known one: B, A, A
    // gives 2, while X, B gives 0 because X is skipped.
    EXPECT_EQ(log.Count("current capture status has multiple capture status"),
              row.multiple_warnings);
  }
}

TEST_F(CaptureStatusTest, ASeatInThreeCapturesOfOneTestUidHasThreeRecords) {
  Started("C1", {"x", "y"}, 7);
  Started("C2", {"x"}, 7);
  Started("C3", {"x", "z"}, 7);
  // The same seat under another test uid, which the query for uid 7 must leave out.
  Started("C4", {"x"}, 8);
  const auto datas = manager_->GetCaptureStatusDatas("x", 7);
  ASSERT_EQ(datas.size(), 3u);
  EXPECT_EQ(datas[0]->capture_id, "C1");
  EXPECT_EQ(datas[1]->capture_id, "C2");
  EXPECT_EQ(datas[2]->capture_id, "C3");
  EXPECT_EQ(manager_->GetCaptureStatuses(7).size(), 3u);
  // Seat y exists only under uid 7, so asking for it under uid 8 gives an empty list.
  EXPECT_EQ(manager_->GetCaptureStatusDatas("y", 8).size(), 0u);
  EXPECT_EQ(manager_->GetCaptureStatus("none"), nullptr);
}

TEST_F(CaptureStatusTest, AStartedCaptureAgainResetsItsSeatsStatusAndKeepsTheRest) {
  Started("A", {"s1"});
  manager_->OnDocStatus({Report("A", "s1", 2, 5)});
  // Starting the same capture id again reuses the seat's record: there is still one item, its
  // status drops from 2 to 0, and its queue index stays 5 instead of returning to -1.
  emit manager_->CaptureDocumentTasksStarted("A", Tasks({"s1"}), CAPTURE_TYPE_MULTI, 1);
  auto seat = Seat("A", "s1");
  ASSERT_NE(seat, nullptr);
  EXPECT_EQ(manager_->GetCaptureStatus("A")->items.size(), 1u);
  EXPECT_EQ(seat->status, 0);
  EXPECT_EQ(seat->queue_index, 5);
}

}  // namespace
}  // namespace vell

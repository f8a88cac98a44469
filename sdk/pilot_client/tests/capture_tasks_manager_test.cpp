/*
 * Checks the in-memory record of capture tasks: how a reported state combines with the stored one,
 * which capture is current, when it counts as finished, and what lookups, removal and stopping do.
 * Apart from the singleton case, the tests fill a fresh Tasks through AddCaptureTasks or
 * AddTasksInStates, change it by state or by capture status, and read it back, mostly through
 * States. Tasks have to be registered before an update can reach them, and the capture added last
 * is the current one. The final case runs the operations from several threads at once.
 */
#include "capture_tasks_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace pilot {
namespace {

using vell_test::MessageOf;
using vell_test::ScopedLogCapture;

// A private record per test, so cases do not depend on the process-wide one.
class Tasks : public CaptureTasksManager {};

CaptureDocumentTask Task(const std::string& item_id, const std::string& task_id) {
  CaptureDocumentTask task;
  task.item_id = item_id;
  task.task_id = task_id;
  task.split_document = true;
  return task;
}

// The states come in the order of registration. An unknown capture gives an empty list, so
// comparing with a non-empty one also proves that the capture exists.
std::vector<int32_t> States(const CaptureTasksManager& tasks, const std::string& capture_id) {
  std::vector<int32_t> states;
  for (const auto& record : tasks.GetCaptureTasks(capture_id))
    states.push_back(record->state);
  return states;
}

// Registers one task per entry of `states` ("d0".."dN", tasks "t0".."tN") and brings each
// into its state; from waiting (1) every update is taken as given.
void AddTasksInStates(CaptureTasksManager& tasks,
                      const std::string& capture_id,
                      const std::vector<int32_t>& states) {
  // The tasks go in with a single call because a second AddCaptureTasks for the same capture id is
  // refused. The call also makes this capture the current one, which the callers rely on.
  std::vector<CaptureDocumentTask> order;
  for (size_t i = 0; i < states.size(); ++i)
    order.push_back(Task("d" + std::to_string(i), "t" + std::to_string(i)));
  tasks.AddCaptureTasks(capture_id, order);
  for (size_t i = 0; i < states.size(); ++i) {
    tasks.UpdateCaptureTaskState(capture_id, "d" + std::to_string(i), "t" + std::to_string(i),
                                 states[i]);
  }
  // An ASSERT in a helper leaves just the helper: the calling test goes on after a mismatch,
  // although it is already marked as failed.
  ASSERT_EQ(States(tasks, capture_id), states);
}

TEST(CaptureTasksManagerTest, InstanceIsOneLastingObject) {
  CaptureTasksManager* first = CaptureTasksManager::Instance();
  std::vector<std::thread> threads;
  // Each thread writes its own slot and the slots are read after the joins, so the vector needs no
  // lock.
  std::vector<CaptureTasksManager*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = CaptureTasksManager::Instance(); });
  for (std::thread& thread : threads)
    thread.join();
  for (CaptureTasksManager* instance : seen)
    EXPECT_EQ(instance, first);
  // These two checks read the process-wide record in its initial state; a test in this program
  // that adds captures to Instance() beforehand would break them.
  EXPECT_EQ(first->GetCurrentCaptureId(), "");
  EXPECT_TRUE(first->IsAllCaptureTasksFinished());
}

// Three rules make up the table. States 5 and 6 are final and ignore any report; a new 1 moves 2
// to 4 and 4 to 5; otherwise the new number replaces the old one, even -1 or 9, which have no
// special rule. Old 2 with new 1, for example, is row 2, column 2 and gives 4.
TEST(CaptureTasksManagerTest, StateRuleFullTable) {
  const int32_t olds[] = {0, 1, 2, 3, 4, 5, 6, 9};
  const int32_t news[] = {-1, 0, 1, 2, 3, 4, 5, 6, 9};
  // kResult[old][new], rows and columns in the order of the two lists above.
  const int32_t kResult[8][9] = {
      /* 0 */ {-1, 0, 1, 2, 3, 4, 5, 6, 9},
      /* 1 */ {-1, 0, 1, 2, 3, 4, 5, 6, 9},
      /* 2 */ {-1, 0, 4, 2, 3, 4, 5, 6, 9},
      /* 3 */ {-1, 0, 1, 2, 3, 4, 5, 6, 9},
      /* 4 */ {-1, 0, 5, 2, 3, 4, 5, 6, 9},
      /* 5 */ {5, 5, 5, 5, 5, 5, 5, 5, 5},
      /* 6 */ {6, 6, 6, 6, 6, 6, 6, 6, 6},
      /* 9 */ {-1, 0, 1, 2, 3, 4, 5, 6, 9},
  };
  for (size_t o = 0; o < 8; ++o) {
    for (size_t n = 0; n < 9; ++n) {
      // A fresh record for each of the 72 pairs: an update changes the old state, and a task in 5
      // or 6 could not be brought back for the next column.
      Tasks tasks;
      AddTasksInStates(tasks, "c", {olds[o]});
      tasks.UpdateCaptureTaskState("c", "d0", "t0", news[n]);
      EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{kResult[o][n]})
          << "old " << olds[o] << " new " << news[n];
    }
  }
}

TEST(CaptureTasksManagerTest, CaptureStatusMapsOntoStates) {
  // From queued (3) every state is taken as given, so the mapped state shows directly.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 2},  {2, 3}, {3, 4},
                                               {4, 0}, {-1, 0}, {7, 0}};
  // Status 0 shows why the starting state matters: it maps to 1, which stays 1 from queued but
  // would become 4 from capturing. Statuses 4, -1 and 7 all give 0.
  for (const auto& [status, state] : cases) {
    Tasks tasks;
    AddTasksInStates(tasks, "c", {TASK_STATE_QUEUED});
    tasks.UpdateCaptureTaskStatus("c", "d0", "t0", status);
    EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{state}) << "status " << status;
  }
}

// Status 0 maps to state 1, so the first idle report turns 2 into 4 and the second turns 4 into 5.
// One idle report is therefore not enough to finish a task, and a later status 1 cannot reopen it.
TEST(CaptureTasksManagerTest, IdleReportsAdvanceACapturingTaskToDoneAndItStaysThere) {
  Tasks tasks;
  tasks.AddCaptureTasks("c", {Task("d0", "t0")});
  tasks.UpdateCaptureTaskStatus("c", "d0", "t0", 1);
  EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{TASK_STATE_CAPTURING});
  tasks.UpdateCaptureTaskStatus("c", "d0", "t0", 0);
  EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{TASK_STATE_CAPTURED});
  EXPECT_FALSE(tasks.IsAllCaptureTasksFinished());
  tasks.UpdateCaptureTaskStatus("c", "d0", "t0", 0);
  EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{TASK_STATE_DONE});
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished());
  tasks.UpdateCaptureTaskStatus("c", "d0", "t0", 1);
  EXPECT_EQ(States(tasks, "c"), std::vector<int32_t>{TASK_STATE_DONE});
}

TEST(CaptureTasksManagerTest, AddingRegistersTasksInOrderAndMakesTheCaptureCurrent) {
  Tasks tasks;
  // "d2" goes in before "d1", so a record sorted by id would fail the checks below.
  tasks.AddCaptureTasks("c1", {Task("d2", "t2"), Task("d1", "t1")});
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "c1");
  const auto records = tasks.GetCaptureTasks("c1");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->item_id, "d2");
  EXPECT_EQ(records[0]->task_id, "t2");
  EXPECT_EQ(records[0]->capture_id, "c1");
  EXPECT_EQ(records[0]->state, TASK_STATE_WAITING);
  EXPECT_EQ(records[1]->item_id, "d1");
  EXPECT_EQ(records[1]->task_id, "t1");

  // A newer capture becomes current; the earlier one keeps its entry.
  tasks.AddCaptureTasks("c2", {Task("d1", "t9")});
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "c2");
  EXPECT_EQ(tasks.GetCaptureTasks("c1").size(), 2u);
}

TEST(CaptureTasksManagerTest, AddingRefusesAnEmptyIdAndADuplicateWithAnErrorLine) {
  ScopedLogCapture capture;
  Tasks tasks;
  tasks.AddCaptureTasks("c1", {Task("d1", "t1")});
  tasks.UpdateCaptureTaskState("c1", "d1", "t1", TASK_STATE_CAPTURING);
  // Adding "c2" moves the current capture away from "c1"; otherwise a refused second "c1" that
  // still became current would go unnoticed.
  tasks.AddCaptureTasks("c2", {});
  // Drops what the setup logged, so the two lines counted below come from the two refused calls.
  capture.Clear();

  tasks.AddCaptureTasks("", {Task("d5", "t5")});
  tasks.AddCaptureTasks("c1", {Task("d7", "t7"), Task("d8", "t8")});

  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0].text), "Capture id is empty");
  EXPECT_EQ(MessageOf(lines[1].text), "Capture tasks already exist for capture id: c1");
  for (const auto& line : lines) {
    EXPECT_EQ(line.severity, vell::LOG_ERROR);
    EXPECT_NE(line.text.find("capture_tasks_manager.cpp("), std::string::npos) << line.text;
  }
  // Neither refused call touched the current capture or the first records.
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "c2");
  EXPECT_TRUE(tasks.GetCaptureTasks("").empty());
  const auto records = tasks.GetCaptureTasks("c1");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->item_id, "d1");
  EXPECT_EQ(records[0]->state, TASK_STATE_CAPTURING);
}

TEST(CaptureTasksManagerTest, FinishedTestFollowsTheCurrentCapture) {
  Tasks tasks;
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished()) << "before any capture";

  tasks.AddCaptureTasks("empty", {});
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "empty");
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished()) << "a capture without tasks";

  // The task in the unknown state keeps the capture open; once it is moved to DONE_EMPTY, all
  // three are in a final state.
  AddTasksInStates(tasks, "c1", {TASK_STATE_DONE, TASK_STATE_DONE_EMPTY, TASK_STATE_UNKNOWN});
  EXPECT_FALSE(tasks.IsAllCaptureTasksFinished());
  tasks.UpdateCaptureTaskState("c1", "d2", "t2", TASK_STATE_DONE_EMPTY);
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished());

  // A failed order forgets the capture but keeps naming it.
  tasks.AddCaptureTasks("c2", {Task("d0", "t0")});
  EXPECT_FALSE(tasks.IsAllCaptureTasksFinished());
  // Removing deletes the tasks but leaves the current id in place, and a current capture without
  // tasks counts as finished. ClearCurrentCaptureTasks below deletes the tasks and resets the id
  // as well.
  tasks.RemoveCaptureTasks("c2");
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "c2");
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished());
  EXPECT_EQ(tasks.FindCaptureTask("c2", "d0"), nullptr);

  tasks.AddCaptureTasks("c3", {Task("d0", "t0")});
  tasks.ClearCurrentCaptureTasks();
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "");
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished());
  EXPECT_TRUE(tasks.GetCaptureTasks("c3").empty());
  EXPECT_EQ(tasks.GetCaptureTasks("c1").size(), 3u) << "only the current capture is cleared";
}

// Two records share the item id "d1". An update needs item and task id to match the same record,
// while FindCaptureTask looks at the item alone and returns the first, with task "ta".
TEST(CaptureTasksManagerTest, LookupsReturnCopiesAndMatchTheFirstRecord) {
  Tasks tasks;
  tasks.AddCaptureTasks("c", {Task("d1", "ta"), Task("d1", "tb"), Task("d2", "tc")});

  tasks.UpdateCaptureTaskState("c", "d1", "tb", TASK_STATE_QUEUED);
  EXPECT_EQ(States(tasks, "c"), (std::vector<int32_t>{1, 3, 1}));
  tasks.UpdateCaptureTaskState("c", "d2", "ta", TASK_STATE_QUEUED);  // ids of two records
  tasks.UpdateCaptureTaskState("other", "d1", "ta", TASK_STATE_QUEUED);
  EXPECT_EQ(States(tasks, "c"), (std::vector<int32_t>{1, 3, 1}));

  std::unique_ptr<CaptureTaskRecord> found = tasks.FindCaptureTask("c", "d1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->task_id, "ta");
  // Changes to returned records must not reach the stored ones, whether they came from a single
  // lookup or from the list.
  found->state = TASK_STATE_DONE;
  auto all = tasks.GetCaptureTasks("c");
  all[0]->state = TASK_STATE_DONE;
  all[2]->item_id = "changed";
  EXPECT_EQ(States(tasks, "c"), (std::vector<int32_t>{1, 3, 1}));
  // States cannot show a changed item id, so finding "d2" again proves that the rename above
  // stayed in the copy.
  EXPECT_NE(tasks.FindCaptureTask("c", "d2"), nullptr);

  EXPECT_EQ(tasks.FindCaptureTask("c", "d9"), nullptr);
  EXPECT_EQ(tasks.FindCaptureTask("unknown", "d1"), nullptr);
  EXPECT_TRUE(tasks.GetCaptureTasks("unknown").empty());
}

TEST(CaptureTasksManagerTest, RemovingAnotherCaptureKeepsTheCurrentOne) {
  Tasks tasks;
  tasks.AddCaptureTasks("c1", {Task("d1", "t1")});
  tasks.AddCaptureTasks("c2", {Task("d2", "t2")});
  tasks.RemoveCaptureTasks("c1");
  // Removing an id that was not registered has no effect.
  tasks.RemoveCaptureTasks("never");
  EXPECT_TRUE(tasks.GetCaptureTasks("c1").empty());
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "c2");
  EXPECT_EQ(tasks.GetCaptureTasks("c2").size(), 1u);
}

TEST(CaptureTasksManagerTest, SetActiveStateTouchesOnlyCapturingQueuedAndCaptured) {
  Tasks tasks;
  AddTasksInStates(tasks, "old", {TASK_STATE_CAPTURING});
  // Added after "old", so this is the current capture and the one the call below works on. States
  // 2, 3 and 4 become 6; 0 and 1 are left, which keeps the capture unfinished.
  AddTasksInStates(tasks, "c", {0, 1, 2, 3, 4, 5, 6});
  tasks.SetActiveCaptureTasksState(TASK_STATE_DONE_EMPTY);
  EXPECT_EQ(States(tasks, "c"), (std::vector<int32_t>{0, 1, 6, 6, 6, 5, 6}));
  EXPECT_EQ(States(tasks, "old"), std::vector<int32_t>{TASK_STATE_CAPTURING});
  EXPECT_FALSE(tasks.IsAllCaptureTasksFinished()) << "waiting and unknown tasks remain";
}

TEST(CaptureTasksManagerTest, StoppingTheCurrentCaptureFinishesEveryOpenTask) {
  Tasks tasks;
  EXPECT_TRUE(tasks.StopCurrentCaptureTasks().empty());  // no capture yet: nothing to do
  AddTasksInStates(tasks, "old", {TASK_STATE_WAITING});
  AddTasksInStates(tasks, "c", {0, 1, 2, 3, 4, 5, 6, 9});
  EXPECT_FALSE(tasks.IsAllCaptureTasksFinished());

  // Only the tasks it stopped come back, as they are now.
  const std::vector<CaptureTaskRecord> stopped = tasks.StopCurrentCaptureTasks();
  // Of the eight tasks, those in 5 and 6 are already final; the other six, including the one with
  // the unlisted state 9, are stopped. SetActiveCaptureTasksState would have left 0, 1 and 9
  // alone.
  ASSERT_EQ(stopped.size(), 6u);
  for (const CaptureTaskRecord& record : stopped) {
    EXPECT_EQ(record.capture_id, "c");
    EXPECT_EQ(record.state, TASK_STATE_DONE_EMPTY);
  }
  EXPECT_TRUE(tasks.StopCurrentCaptureTasks().empty()) << "a second stop finds none open";
  EXPECT_EQ(States(tasks, "c"), (std::vector<int32_t>{6, 6, 6, 6, 6, 5, 6, 6}));
  EXPECT_EQ(States(tasks, "old"), std::vector<int32_t>{TASK_STATE_WAITING});
  EXPECT_TRUE(tasks.IsAllCaptureTasksFinished()) << "the next capture may start";
  tasks.AddCaptureTasks("next", {Task("d0", "t0")});
  EXPECT_EQ(tasks.GetCurrentCaptureId(), "next");
}

// Facade callers and poll workers at once: every operation keeps the record consistent
// (TSan checks the locking). A worker's own capture may be stopped by another worker while
// it is current, so its last task ends done or stopped.
TEST(CaptureTasksManagerTest, ConcurrentCallersKeepTheRecordConsistent) {
  Tasks tasks;
  constexpr int kWorkers = 6;
  constexpr int kRounds = 200;
  // Holds the workers back until all of them exist, so that they overlap instead of running one
  // after the other.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&tasks, &go, w] {
      while (!go.load())
        std::this_thread::yield();
      const std::string mine = "w" + std::to_string(w);
      tasks.AddCaptureTasks(mine, {Task("d0", "t0"), Task("d1", "t1")});
      for (int round = 0; round < kRounds; ++round) {
        const std::string capture = mine + "-" + std::to_string(round);
        tasks.AddCaptureTasks(capture, {Task("d0", "t0")});
        tasks.UpdateCaptureTaskStatus(capture, "d0", "t0", 1);
        // The statuses 0, 1, 2 give the states 1, 2, 3 in turn. An idle report follows a queued
        // one here, not a capturing one, so "d0" goes round without finishing unless it is
        // stopped. Its end state is open, and the check at the end looks at "d1".
        tasks.UpdateCaptureTaskStatus(mine, "d0", "t0", round % 3);
        // The answers are ignored because other workers may change the record at any moment; these
        // calls are here to read while others write.
        tasks.IsAllCaptureTasksFinished();
        tasks.FindCaptureTask(tasks.GetCurrentCaptureId(), "d0");
        tasks.GetCaptureTasks(mine);
        // Rounds 0, 50, 100 and 150. Both calls act on whichever capture is current, which may
        // belong to another worker.
        if (round % 50 == 0) {
          tasks.SetActiveCaptureTasksState(TASK_STATE_DONE_EMPTY);
          tasks.StopCurrentCaptureTasks();
        }
        tasks.RemoveCaptureTasks(capture);
      }
      // If a stop has already put "d1" into DONE_EMPTY, this update is ignored, since that state
      // is final.
      tasks.UpdateCaptureTaskState(mine, "d1", "t1", TASK_STATE_DONE);
    });
  }
  go.store(true);
  for (std::thread& thread : threads)
    thread.join();

  for (int w = 0; w < kWorkers; ++w) {
    const std::string mine = "w" + std::to_string(w);
    const auto records = tasks.GetCaptureTasks(mine);
    ASSERT_EQ(records.size(), 2u) << mine;
    EXPECT_TRUE(records[1]->state == TASK_STATE_DONE || records[1]->state == TASK_STATE_DONE_EMPTY)
        << mine << " " << records[1]->state;
    // Samples the rounds 0, 37, 74, 111, 148 and 185; their captures were removed at the end of
    // their round and must not have come back.
    for (int round = 0; round < kRounds; round += 37)
      EXPECT_TRUE(tasks.GetCaptureTasks(mine + "-" + std::to_string(round)).empty());
  }
}

}  // namespace
}  // namespace pilot

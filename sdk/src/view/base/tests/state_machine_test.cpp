/*
 * Checks the state machine's integer states by key and the StateChanged signals it emits for them.
 * The first tests call its setters and document operations directly and compare both the resulting
 * value and the exact list of emitted changes, since emitting too often is as much a failure as
 * not emitting. The later ones emit signals or post calls from a second thread, join it, then run
 * the main thread's event loop to let the queued handlers work. The singletons are reached through
 * Instance(), so each test, or each table row, makes its own AtExitManager first and connects its
 * recorder after any setup.
 */
#include "view/base/state_machine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/logging.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/tests/state_change_recorder.h"

namespace vell {
namespace {

// Takes the ids in the order of the (task id, item id) pairs given to StartDocumentTasks.
// Document::Create takes the item id first, so the two are swapped here and not in the tests.
std::shared_ptr<Document> DocumentOf(const std::string& task_id, const std::string& item_id) {
  return Document::Create(item_id, task_id, "0123456789abcdef0123456789abcdef", {});
}

// Fills in just the two ids that form the pair; the other fields keep their defaults.
CaptureDocumentManager::CaptureDocumentTask TaskOf(const std::string& task_id,
                                                   const std::string& item_id) {
  CaptureDocumentManager::CaptureDocumentTask task;
  task.task_id = task_id;
  task.item_id = item_id;
  return task;
}

// Processes the main thread's events until `done`, at most a generous hang guard.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // This handles what is pending and returns, for 10 ms at most, so the condition and the
    // deadline are checked again between batches.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The connection thread's signals, as that thread declares them.
class ConnectionThreadSignals : public QObject {
  Q_OBJECT

 signals:
  void startConnect();
  // A queued connection copies the argument into the posted event, so the handler does not depend
  // on the emitting thread's object still being there.
  void connectSucess(pilot::ServerInfo server_info);
  void connectTimeout();
  void DeviceModeChanged(pilot::DeviceMode device_mode);
  void starGetLayout();
  void getLayoutTimeout();
  void VersionNotCompatible();
};

TEST(StateMachineTest, SettersChangeAndSignalAsTheirRulesSay) {
  // Each case runs `before`, connects the recorder, runs `act`, then expects `key` to read `value`
  // and the recorded changes to equal `emitted`, in order and with no extras.
  struct Case {
    const char* name;
    std::function<void(StateMachine*)> before;  // not recorded
    std::function<void(StateMachine*)> act;
    int key;
    int value;
    Changes emitted;
  };
  // AddFlags acts only if none of the given bits is set yet: 0x81 on 0x1 shares bit 0x1, so 0x80
  // is not added either, while 0x88 on 0x1 shares none and gives 0x89. RemoveFlags clears bits and
  // emits only if that changes something: 3 without 0x2 is 1, but 1 has no such bit and stays
  // silent.
  const Case cases[] = {
      {"a key never set reads 0", [](StateMachine*) {}, [](StateMachine*) {}, 3, 0, {}},
      {"AddFlags twice emits once",
       [](StateMachine*) {},
       [](StateMachine* s) {
         s->AddFlags(5, 0x80);
         s->AddFlags(5, 0x80);
       },
       5,
       0x80,
       {{5, 0x80}}},
      {"AddFlags sharing one bit adds none",
       [](StateMachine* s) { s->AddFlags(5, 0x1); },
       [](StateMachine* s) { s->AddFlags(5, 0x81); },
       5,
       0x1,
       {}},
      {"AddFlags with new bits ORs them in",
       [](StateMachine* s) { s->AddFlags(5, 0x1); },
       [](StateMachine* s) { s->AddFlags(5, 0x88); },
       5,
       0x89,
       {{5, 0x89}}},
      {"AddFlags on an absent key stores the flags",
       [](StateMachine*) {},
       [](StateMachine* s) { s->AddFlags(7, 0x6); },
       7,
       0x6,
       {{7, 0x6}}},
      {"RemoveFlags at 2 leaves 0",
       [](StateMachine* s) { s->SetState(2, 2); },
       [](StateMachine* s) { s->RemoveFlags(2, 0x2); },
       2,
       0,
       {{2, 0}}},
      {"RemoveFlags at 3 leaves 1",
       [](StateMachine* s) { s->SetState(2, 3); },
       [](StateMachine* s) { s->RemoveFlags(2, 0x2); },
       2,
       1,
       {{2, 1}}},
      {"RemoveFlags at 1 changes nothing",
       [](StateMachine* s) { s->SetState(2, 1); },
       [](StateMachine* s) { s->RemoveFlags(2, 0x2); },
       2,
       1,
       {}},
      {"RemoveFlags on an absent key does nothing",
       [](StateMachine*) {},
       [](StateMachine* s) { s->RemoveFlags(2, 0x2); },
       2,
       0,
       {}},
      {"RemoveFlags on an absent key creates none",
       [](StateMachine*) {},
       [](StateMachine* s) {
         s->RemoveFlags(6, 0x2);
         s->AddFlags(6, 0x4);  // still absent: stored as given
       },
       6,
       0x4,
       {{6, 0x4}}},
      {"SetState with the same value emits every time",
       [](StateMachine*) {},
       [](StateMachine* s) {
         // SetState does not compare with the stored value, unlike AddFlags, so a receiver must
         // cope with repeated equal changes.
         s->SetState(1, 4);
         s->SetState(1, 4);
       },
       1,
       4,
       {{1, 4}, {1, 4}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Declared before the recorder so that it is destroyed after it: the recorder disconnects
    // before the exit manager goes.
    AtExitManager exit_manager;  // a fresh state machine per case
    StateMachine* states = StateMachine::Instance();
    test_case.before(states);
    ChangeRecorder recorder(states);
    test_case.act(states);
    EXPECT_EQ(states->GetState(test_case.key), test_case.value);
    EXPECT_EQ(recorder.changes(), test_case.emitted);
  }
}

TEST(StateMachineTest, KeyFourFollowsStartedTasksAndTheirDocuments) {
  AtExitManager exit_manager;
  StateMachine* states = StateMachine::Instance();
  ChangeRecorder recorder(states);

  // Key 4 is 1 while at least one started pair is awaited. Two start here, so the first document
  // leaves it at 1 and the second brings it to 0.
  states->StartDocumentTasks({{"A", "x"}, {"B", "y"}});
  EXPECT_EQ(states->GetState(4), 1);
  states->OnReceivedDocument(DocumentOf("A", "x"));
  EXPECT_EQ(states->GetState(4), 1);
  states->OnReceivedDocument(DocumentOf("B", "y"));
  EXPECT_EQ(states->GetState(4), 0);
  // The repeated 1 comes from the first document: every recomputation emits, even when the value
  // stays the same.
  EXPECT_EQ(recorder.changes(), (Changes{{4, 1}, {4, 1}, {4, 0}}));

  // Started again after its document arrived: awaited again until it arrives again.
  recorder.Clear();
  states->StartDocumentTasks({{"A", "x"}});
  EXPECT_EQ(states->GetState(4), 1);
  states->OnReceivedDocument(DocumentOf("A", "x"));
  EXPECT_EQ(states->GetState(4), 0);
  // An empty task list only recomputes.
  states->StartDocumentTasks({});
  EXPECT_EQ(recorder.changes(), (Changes{{4, 1}, {4, 0}, {4, 0}}));

  // The pair is (task id, item id): the same ids the other way round are another task.
  recorder.Clear();
  states->StartDocumentTasks({{"x", "A"}});
  // (A, x) has already been received above, so its document changes nothing for (x, A), which
  // stays awaited.
  states->OnReceivedDocument(DocumentOf("A", "x"));
  EXPECT_EQ(states->GetState(4), 1);
  states->OnReceivedDocument(DocumentOf("x", "A"));
  EXPECT_EQ(states->GetState(4), 0);

  // A null document is ignored.
  recorder.Clear();
  // Not even a recomputation happens, or a {4, 0} would be recorded.
  states->OnReceivedDocument(nullptr);
  EXPECT_TRUE(recorder.changes().empty());
}

TEST(StateMachineTest, ADocumentNeverStartedIsLoggedAndCountsAsReceived) {
  AtExitManager exit_manager;
  StateMachine* states = StateMachine::Instance();
  ChangeRecorder recorder(states);
  vell_test::ScopedLogCapture log;

  states->OnReceivedDocument(DocumentOf("C", "z"));
  const auto warned = log.Matching("failed to find document states by task id C item id z");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].severity, LOG_WARNING);
  // Nothing is awaited, so the recomputation after the unknown document still emits, with 0.
  EXPECT_EQ(recorder.changes(), (Changes{{4, 0}}));

  // With another task outstanding, the recomputation keeps key 4 at 1.
  states->StartDocumentTasks({{"A", "x"}});
  states->OnReceivedDocument(DocumentOf("D", "w"));
  EXPECT_EQ(states->GetState(4), 1);
  // A pair seen once counts as received from then on: starting it is what makes it awaited.
  states->OnReceivedDocument(DocumentOf("C", "z"));
  // One warning for the first (C, z) and one for (D, w); the second (C, z) is a known pair and
  // adds none.
  EXPECT_EQ(log.Count("failed to find document states"), 2u);
  states->OnReceivedDocument(DocumentOf("A", "x"));
  EXPECT_EQ(states->GetState(4), 0);
}

TEST(StateMachineTest, StateChangedComesWithNoLockHeld) {
  AtExitManager exit_manager;
  StateMachine* states = StateMachine::Instance();
  QObject context;
  bool reentered = false;
  // A direct connection runs the receiver inside the setter's own call. If that setter still held
  // a non-recursive lock, the calls below would wait for it forever.
  QObject::connect(
      states, &StateMachine::StateChanged, &context,
      [&](StateMachine::StateKey key, int value) {
        // Every setter and both document operations may be called back from here.
        if (key == StateMachine::DocumentCapture && value == 1 && !reentered) {
          // Set before the calls, because they emit again: with (B, y) still awaited, receiving
          // (A, x) gives {4, 1}, which would enter this branch again without end.
          reentered = true;
          states->OnReceivedDocument(DocumentOf("A", "x"));
          states->StartDocumentTasks({});
        }
        if (key == StateMachine::Connection && value == 4)
          states->AddFlags(5, 0x1);
        states->GetState(key);
      },
      Qt::DirectConnection);
  // A deadlock would otherwise stall the whole test run instead of failing this test.
  vell_test::RunWithHangGuard("a receiver calling back into the state machine", [&] {
    states->StartDocumentTasks({{"A", "x"}, {"B", "y"}});
    states->SetState(1, 4);
    states->RemoveFlags(5, 0x1);
  });
  // Without this check the test could pass with the nested calls never made.
  EXPECT_TRUE(reentered);
  EXPECT_EQ(states->GetState(4), 1);  // (B, y) is still awaited
  EXPECT_EQ(states->GetState(5), 0);
}

// The handlers, each row's signals emitted from another thread. A queued handler has not run
// when the emitting thread ends; it runs once the main thread processes its events.
TEST(StateMachineTest, HandlersRunQueuedOnTheMainThread) {
  struct Row {
    const char* name;
    std::function<void(StateMachine*)> before;
    std::function<void(ConnectionThreadSignals*, StateMachine*)> emit_signals;
    Changes changes;  // in order
  };
  pilot::ServerInfo gesture_off;
  gesture_off.gesture_enabled = false;
  gesture_off.device_mode = pilot::kDeviceModeDesk;
  // A copy that differs in the one flag, so the different values of key 0, 2 without gesture
  // capture and 1 with it, come from that flag alone.
  pilot::ServerInfo gesture_on = gesture_off;
  gesture_on.gesture_enabled = true;
  const Row rows[] = {
      {"startConnect, then connectSucess without gesture capture",
       [](StateMachine*) {},
       [&](ConnectionThreadSignals* thread, StateMachine*) {
         // Both signals come from one thread and go to one receiver, so their handlers run in the
         // order of emission: {1, 2} first, then the two changes of connectSucess.
         emit thread->startConnect();
         emit thread->connectSucess(gesture_off);
       },
       {{1, 2}, {1, 4}, {0, 2}}},
      {"connectSucess with gesture capture",
       [](StateMachine*) {},
       [&](ConnectionThreadSignals* thread, StateMachine*) {
         emit thread->connectSucess(gesture_on);
       },
       {{1, 4}, {0, 1}}},
      {"connectTimeout",
       [](StateMachine*) {},
       [](ConnectionThreadSignals* thread, StateMachine*) { emit thread->connectTimeout(); },
       {{1, 3}}},
      {"starGetLayout",
       [](StateMachine*) {},
       [](ConnectionThreadSignals* thread, StateMachine*) { emit thread->starGetLayout(); },
       {{2, 1}}},
      {"getLayoutTimeout",
       [](StateMachine*) {},
       [](ConnectionThreadSignals* thread, StateMachine*) { emit thread->getLayoutTimeout(); },
       {{2, 3}}},
      {"the seat layout's LayoutChanged",
       [](StateMachine*) {},
       [](ConnectionThreadSignals*, StateMachine* states) {
         // Posts the slot directly, with no seat layout involved; it runs on the thread the state
         // machine belongs to.
         QMetaObject::invokeMethod(states, &StateMachine::OnLayoutChanged, Qt::QueuedConnection);
       },
       {{2, 2}}},
      {"DeviceModeChanged with the layout ready",
       [](StateMachine* states) { states->SetState(2, 2); },
       [](ConnectionThreadSignals* thread, StateMachine*) {
         // The handler adds 0x100 to key 5 first, then clears bit 0x2 of key 2, taking it from 2
         // to 0.
         emit thread->DeviceModeChanged(pilot::kDeviceModeFolder);
       },
       {{5, 0x100}, {2, 0}}},
      {"DeviceModeChanged with the layout timed out, flag already set",
       [](StateMachine* states) {
         // Clearing bit 0x2 of 3 leaves 1. Key 5 already holds 0x180, so adding the mode's flag
         // changes nothing there and only key 2 emits.
         states->SetState(2, 3);
         states->AddFlags(5, 0x180);
       },
       [](ConnectionThreadSignals* thread, StateMachine*) {
         emit thread->DeviceModeChanged(pilot::kDeviceModeDesk);
       },
       {{2, 1}}},
      {"VersionNotCompatible",
       [](StateMachine*) {},
       [](ConnectionThreadSignals* thread, StateMachine*) { emit thread->VersionNotCompatible(); },
       {{1, 1}}},
      // The tasks' pairs are (task id, item id): a document of the same pair ends the wait.
      {"the capture-document manager's CaptureDocumentTasksStarted, then the document",
       [](StateMachine*) {},
       [](ConnectionThreadSignals*, StateMachine*) {
         // The order matters: the pair must be started before its document arrives. The other way
         // round, the document would be logged as unknown and key 4 would end at 1.
         emit CaptureDocumentManager::Instance()->CaptureDocumentTasksStarted(
             "capture", {TaskOf("A", "x")}, CAPTURE_TYPE_MULTI, 1);
         emit DocumentDataCenter::Instance()->ReceivedDocument(DocumentOf("A", "x"));
       },
       {{4, 1}, {4, 0}}},
      {"CaptureDocumentTasksStarted with no tasks",
       [](StateMachine* states) {
         // With (B, y) outstanding, the empty task list recomputes key 4 to 1; with nothing
         // awaited it would give 0.
         states->StartDocumentTasks({{"B", "y"}});
       },
       [](ConnectionThreadSignals*, StateMachine*) {
         emit CaptureDocumentManager::Instance()->CaptureDocumentTasksStarted("capture", {},
                                                                              CAPTURE_TYPE_ALL, 2);
       },
       {{4, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AtExitManager exit_manager;
    StateMachine* states = StateMachine::Instance();
    ConnectionThreadSignals connection_thread;
    states->ConnectConnectionThread(&connection_thread);
    row.before(states);
    ChangeRecorder recorder(states);
    std::thread emitter([&] { row.emit_signals(&connection_thread, states); });
    // The main thread handles no events up to the check below, so a change recorded by then can
    // only come from a handler called directly by the emit.
    emitter.join();
    EXPECT_TRUE(recorder.changes().empty()) << "a handler ran on the emitting thread";
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return recorder.changes().size() >= row.changes.size(); }));
    // The wait ends as soon as enough changes are in. This further pass lets surplus ones arrive,
    // so that the comparison catches them.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.changes(), row.changes);
    EXPECT_EQ(recorder.off_main_thread(), 0);
    // Keeps the last expected value of each key: {4, 1}, {4, 0} leaves 0 for key 4, which the
    // state machine must then hold.
    std::map<int, int> last;
    for (const Change& change : row.changes)
      last[change.first] = change.second;
    for (const auto& [key, value] : last)
      EXPECT_EQ(states->GetState(key), value) << "key " << key;
  }
}

TEST(StateMachineTest, ADocumentQueuedFromAnotherThreadReachesTheMainThread) {
  AtExitManager exit_manager;
  StateMachine* states = StateMachine::Instance();
  // Started before the recorder connects, so the {4, 1} it emits is not in the expected list.
  states->StartDocumentTasks({{"A", "x"}});
  ChangeRecorder recorder(states);
  vell_test::ScopedLogCapture log;
  std::thread poll_thread([&] {
    // The slot is looked up by name at run time, so the type spelled in Q_ARG must match its
    // parameter. A mismatch still compiles, but the call fails and the wait below times out.
    QMetaObject::invokeMethod(states, "OnReceivedDocument", Qt::QueuedConnection,
                              Q_ARG(std::shared_ptr<vell::Document>, DocumentOf("A", "x")));
  });
  poll_thread.join();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !recorder.changes().empty(); }));
  EXPECT_EQ(recorder.changes(), (Changes{{4, 0}}));
  EXPECT_EQ(recorder.off_main_thread(), 0);
  // No warning means the document arrived with both ids intact and matched the started pair; key 4
  // at 0 alone would not show that, as an unknown document can give 0 too.
  EXPECT_EQ(log.Count("failed to find document states"), 0u);
}

}  // namespace
}  // namespace vell

#include "state_machine_test.moc"

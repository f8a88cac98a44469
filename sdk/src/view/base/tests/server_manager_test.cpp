// The connection thread's own signals drive the state machine once it is connected to them:
// each emitted from another thread, each handled queued on the main thread, as the handler
// table says. No device service: the signals are emitted by the test.
#include "view/base/server_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/at_exit_manager.h"
#include "view/base/state_machine.h"
#include "view/base/tests/state_change_recorder.h"

namespace vell {
namespace {

bool ProcessEventsUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(ServerManagerTest, ItsSignalsDriveTheStateMachineQueuedOnTheMainThread) {
  struct Row {
    const char* name;
    std::function<void(StateMachine*)> before;
    std::function<void(ServerManager*)> emit_signals;
    Changes changes;  // in order
  };
  pilot::ServerInfo gesture_off;
  gesture_off.device_mode = pilot::kDeviceModeDesk;
  pilot::ServerInfo gesture_on = gesture_off;
  gesture_on.gesture_enabled = true;
  const Row rows[] = {
      {"startConnect, then connectSucess without gesture capture",
       [](StateMachine*) {},
       [&](ServerManager* thread) {
         emit thread->startConnect();
         emit thread->connectSucess(gesture_off);
       },
       {{1, 2}, {1, 4}, {0, 2}}},
      {"connectSucess with gesture capture",
       [](StateMachine*) {},
       [&](ServerManager* thread) { emit thread->connectSucess(gesture_on); },
       {{1, 4}, {0, 1}}},
      {"connectTimeout",
       [](StateMachine*) {},
       [](ServerManager* thread) { emit thread->connectTimeout(); },
       {{1, 3}}},
      {"starGetLayout, then getLayoutTimeout",
       [](StateMachine*) {},
       [](ServerManager* thread) {
         emit thread->starGetLayout();
         emit thread->getLayoutTimeout();
       },
       {{2, 1}, {2, 3}}},
      {"DeviceModeChanged with the layout ready",
       [](StateMachine* states) { states->SetState(2, 2); },
       [](ServerManager* thread) { emit thread->DeviceModeChanged(pilot::kDeviceModeFolder); },
       {{5, 0x100}, {2, 0}}},
      {"VersionNotCompatible",
       [](StateMachine*) {},
       [](ServerManager* thread) { emit thread->VersionNotCompatible(); },
       {{1, 1}}},
      // The state machine has no handler for it: the view controller's.
      {"getLayoutSuccess",
       [](StateMachine*) {},
       [](ServerManager* thread) { emit thread->getLayoutSuccess(); },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AtExitManager exit_manager;
    StateMachine* states = StateMachine::Instance();
    ServerManager* thread = ServerManager::Instance();
    states->ConnectConnectionThread(thread);
    row.before(states);
    ChangeRecorder recorder(states);
    std::thread emitter([&] { row.emit_signals(thread); });
    emitter.join();
    EXPECT_TRUE(recorder.changes().empty()) << "a handler ran on the emitting thread";
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return recorder.changes().size() >= row.changes.size(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(recorder.changes(), row.changes);
    EXPECT_EQ(recorder.off_main_thread(), 0);
    std::map<int, int> last;
    for (const Change& change : row.changes)
      last[change.first] = change.second;
    for (const auto& [key, value] : last)
      EXPECT_EQ(states->GetState(key), value) << "key " << key;
  }
}

// Stop on a thread that is not running sets nothing: started afterwards, the thread goes on
// trying (here without a facade, each attempt failing at once) until it is stopped.
TEST(ServerManagerTest, StopBeforeStartLeavesTheThreadStartable) {
  AtExitManager exit_manager;
  ServerManager* thread = ServerManager::Instance();
  thread->Stop();
  ASSERT_TRUE(thread->Start());
  // Past the first failed attempt and its pause.
  ProcessEventsUntil([] { return false; }, ServerManager::kAttemptSpacingMs + 300);
  EXPECT_TRUE(thread->isRunning());
  thread->Stop();
  EXPECT_TRUE(thread->isFinished());
}

}  // namespace
}  // namespace vell

/*
 * Exercises per-key task queues whose callbacks run once a key's state satisfies a required flag
 * mask. Tests set flags or states on the state machine, post callbacks for a key, then pump the
 * main event loop while a log records who ran, when and on which thread. Pumping matters because
 * callbacks posted with a true last argument run on the main thread and would otherwise never
 * arrive. Initialize on the state machine starts the runners, and the fixture stops them after
 * each test, so no queue or thread carries over.
 */
#include "view/base/state_task_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "base/logging.h"
#include "platform/thread_name.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"
#include "view/base/state_machine.h"

namespace vell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Processes the main thread's events until `done`, at most a generous hang guard.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + 10s;
  // The condition is tested before the deadline, so one that already holds returns true without
  // processing events. A time-out returns false, which the calling assertion reports.
  while (!done()) {
    if (Clock::now() >= deadline)
      return false;
    // This returns as soon as nothing is pending, so the condition, which other threads may
    // change, is polled often. The 10 ms only caps a pass with many events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Processes the main thread's events for `duration`: long enough for several rounds of every
// task loop.
void ProcessEventsFor(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Compares against the thread the application object lives in, so a QCoreApplication must exist
// before a recorded task runs.
bool OnMainThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the tasks did, from any thread.
class TaskLog {
 public:
  struct Entry {
    std::string name;
    bool on_main_thread;
    std::string thread_name;
    pid_t thread_id;
    Clock::time_point at;
  };
  // The callback copies the name but keeps a plain pointer to the log, so the log must outlive
  // every task that may still run.
  StateTaskManager::Callback Record(const std::string& name) {
    return [this, name] {
      // Taken before the lock, so waiting for another thread's entry doesn't shift the time that
      // the pace test measures.
      const Clock::time_point at = Clock::now();
      Entry entry{name, OnMainThread(), platform::CurrentThreadName(), platform::CurrentThreadId(),
                  at};
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(entry);
    };
  }
  // Returns a copy, so a test can index and iterate it while tasks on other threads keep
  // appending.
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The state machine, its task runner and a log, torn down in that order's reverse.
class StateTaskManagerTest : public ::testing::Test {
 protected:
  // Only fetches the instances. Initialize is left to each test, since some post tasks or add
  // flags before the runners exist.
  void SetUp() override {
    states_ = StateMachine::Instance();
    tasks_ = StateTaskManager::Instance();
  }
  // Runs before the members are destroyed, also when an assertion ended the test early, so the
  // runners end while log_ still exists. Some tests have stopped already, so Stop must accept a
  // repeated call.
  void TearDown() override { tasks_->Stop(); }

  AtExitManager exit_manager_;
  StateMachine* states_ = nullptr;
  StateTaskManager* tasks_ = nullptr;
  TaskLog log_;
};

TEST_F(StateTaskManagerTest, PostingWithoutARunnerGivesNothingAndNeverRuns) {
  EXPECT_EQ(tasks_->PostTask(1, 0, log_.Record("before Initialize"), false), nullptr);
  ASSERT_TRUE(states_->Initialize());
  // Keys 0 to 5 have runners; 6 and -1 lie just outside at either end and are refused even while
  // the runners are up.
  EXPECT_EQ(tasks_->PostTask(6, 0, log_.Record("key 6"), false), nullptr);
  EXPECT_EQ(tasks_->PostTask(-1, 0, log_.Record("key -1"), true), nullptr);
  states_->Uninitialize();
  EXPECT_EQ(tasks_->PostTask(1, 0, log_.Record("after Stop"), false), nullptr);
  // Refused callbacks get about three rounds of the 100 ms loop in which to show up wrongly, which
  // makes the zero count meaningful.
  ProcessEventsFor(300ms);
  EXPECT_EQ(log_.Size(), 0u);
}

TEST_F(StateTaskManagerTest, ReadyTasksRunOnTheirKeysThreadAndTheLoopSurvivesAMissingCallback) {
  vell_test::ScopedLogCapture capture;
  ASSERT_TRUE(states_->Initialize());
  // A null callback is accepted and queued like any other; the error appears only when the loop
  // tries to call it. Mask 0 makes the task ready at once.
  const auto task = tasks_->PostTask(3, 0, nullptr, false);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->state_key, 3);
  // Shares key 3's queue with the empty task, so once this one has logged, the empty one has been
  // handled and its error is already captured.
  ASSERT_NE(tasks_->PostTask(3, 0, log_.Record("after the empty one"), false), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 1; }));
  const auto entry = log_.Entries()[0];
  EXPECT_FALSE(entry.on_main_thread);
  EXPECT_EQ(entry.thread_name, "StateTaskManager::DeskVideo");
  const auto invalid = capture.Matching("Invalid callback to call");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].severity, LOG_ERROR);
}

TEST_F(StateTaskManagerTest, AMainThreadTaskWaitsUntilItsKeyHoldsItsFlags) {
  ASSERT_TRUE(states_->Initialize());
  // Mask 0x4 holds only after the state becomes 4 here. The numbers agree with a bit test: 2 & 4
  // and 3 & 4 are 0, while 4 & 4 is 4.
  ASSERT_NE(tasks_->PostTask(1, 0x4, log_.Record("connected"), true), nullptr);
  states_->SetState(1, 2);
  ProcessEventsFor(350ms);
  EXPECT_EQ(log_.Size(), 0u) << "ran while connecting";
  states_->SetState(1, 3);
  ProcessEventsFor(350ms);
  EXPECT_EQ(log_.Size(), 0u) << "ran after a time-out";
  states_->SetState(1, 4);
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 1; }));
  EXPECT_TRUE(log_.Entries()[0].on_main_thread);
  // Once only.
  ProcessEventsFor(300ms);
  // The state is still 4 during this wait, so a task left in its queue after running would run
  // again and raise the count.
  EXPECT_EQ(log_.Size(), 1u);
}

TEST_F(StateTaskManagerTest, ReadyTasksOfOneKeyRunInPostingOrderAtTheLoopsPace) {
  // Set before Initialize, so the test also relies on flags surviving it; otherwise the 0x80 tasks
  // would never become ready.
  states_->AddFlags(5, 0x80);
  ASSERT_TRUE(states_->Initialize());
  // On the main thread, in posting order.
  for (const char* name : {"first", "second", "third"})
    ASSERT_NE(tasks_->PostTask(5, 0x80, log_.Record(name), true), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 3; }));
  auto entries = log_.Entries();
  EXPECT_EQ(entries[0].name, "first");
  EXPECT_EQ(entries[1].name, "second");
  EXPECT_EQ(entries[2].name, "third");
  for (const auto& entry : entries)
    EXPECT_TRUE(entry.on_main_thread);

  // On the loop's own thread, where the pace is measured without the main thread's delays.
  ASSERT_NE(tasks_->PostTask(5, 0x80, log_.Record("fourth"), false), nullptr);
  // Posted right behind the fourth, so both wait in the queue together and the gap between them
  // shows the loop's pace, not the posting delay.
  ASSERT_NE(tasks_->PostTask(5, 0x80, log_.Record("fifth"), false), nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 5; }));
  // The earlier snapshot is a copy holding three entries, so it must be taken again before indexes
  // 3 and 4 are read.
  entries = log_.Entries();
  EXPECT_EQ(entries[3].name, "fourth");
  EXPECT_EQ(entries[4].name, "fifth");
  // The loop takes them 100 ms apart; the callbacks start a little after that, by an amount
  // that varies by a fraction of a millisecond.
  EXPECT_GE(entries[4].at - entries[3].at, 95ms);
  // Keys 0 and 5 both use this thread name, so the name alone doesn't tell them apart.
  EXPECT_EQ(entries[4].thread_name, "StateTaskManager::Unknown");
}

TEST_F(StateTaskManagerTest, ATaskWhoseFlagsNeverHoldIsDroppedAtStop) {
  ASSERT_TRUE(states_->Initialize());
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> held = witness;
  ASSERT_NE(tasks_->PostTask(
                5, 0x2, [witness] { ++*witness; }, true),
            nullptr);
  // The queued callback's copy is now the only owner, so the weak pointer expires exactly when
  // that callback is destroyed.
  witness.reset();
  // A ready task behind it still runs before the marker.
  ASSERT_NE(tasks_->PostTask(5, 0, log_.Record("ready"), false), nullptr);
  ProcessEventsFor(350ms);
  EXPECT_FALSE(held.expired()) << "still waiting in its queue";
  tasks_->Stop();
  ProcessEventsFor(100ms);
  EXPECT_TRUE(held.expired()) << "dropped with the queue, never run";
  EXPECT_EQ(log_.Size(), 1u);
}

TEST_F(StateTaskManagerTest, InitializeTwiceIsRefused) {
  vell_test::ScopedLogCapture capture;
  ASSERT_TRUE(states_->Initialize());
  EXPECT_FALSE(states_->Initialize());
  const auto refused = capture.Matching("State task manager already initialized");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].severity, LOG_ERROR);
  // The running runners are untouched.
  ASSERT_NE(tasks_->PostTask(2, 0, log_.Record("still running"), false), nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 1; }));
}

TEST_F(StateTaskManagerTest, StopThenInitializeGivesSixFreshNamedThreadsAndEmptyQueues) {
  const std::map<int, std::string> names = {
      {0, "StateTaskManager::Unknown"},         {1, "StateTaskManager::Connection"},
      {2, "StateTaskManager::Layout"},          {3, "StateTaskManager::DeskVideo"},
      {4, "StateTaskManager::DocumentCapture"}, {5, "StateTaskManager::Unknown"}};
  // The round prefix makes names such as "first 0" and "second 5" unique, which the lookup by name
  // below depends on.
  auto run_one_per_key = [&](const std::string& round) {
    for (int key = 0; key <= 5; ++key)
      EXPECT_NE(tasks_->PostTask(key, 0, log_.Record(round + std::to_string(key)), false), nullptr);
  };
  ASSERT_TRUE(states_->Initialize());
  run_one_per_key("first ");
  // One task for each of the keys 0 to 5. Waiting for all six keeps Uninitialize from dropping any
  // of this round.
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 6; }));
  // Left waiting: dropped at Stop, so the fresh queues start empty.
  ASSERT_NE(tasks_->PostTask(1, 0x4, log_.Record("left behind"), false), nullptr);
  states_->Uninitialize();
  ASSERT_TRUE(states_->Initialize());
  // Satisfies the mask of the task left behind. Had it survived the restart, it would run now and
  // make the count 13 instead of 12.
  states_->SetState(1, 4);
  run_one_per_key("second ");
  ASSERT_TRUE(ProcessEventsUntil([&] { return log_.Size() == 12; }));
  ProcessEventsFor(300ms);
  const auto entries = log_.Entries();
  ASSERT_EQ(entries.size(), 12u);
  std::map<std::string, TaskLog::Entry> by_name;
  for (const auto& entry : entries)
    by_name.emplace(entry.name, entry);
  std::vector<pid_t> first_ids;
  for (int key = 0; key <= 5; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    const auto& first = by_name.at("first " + std::to_string(key));
    const auto& second = by_name.at("second " + std::to_string(key));
    EXPECT_EQ(first.thread_name, names.at(key));
    EXPECT_EQ(second.thread_name, names.at(key));
    EXPECT_NE(first.thread_id, second.thread_id) << "not a fresh thread";
    // Compares with the ids of all earlier keys, so after key 5 each of the 15 pairs has been
    // checked.
    for (pid_t other : first_ids)
      EXPECT_NE(first.thread_id, other) << "keys share a thread";
    first_ids.push_back(first.thread_id);
  }
  EXPECT_EQ(by_name.count("left behind"), 0u);
}

// A task that posts while Stop waits for its very thread, and a poster on another thread
// during Stop: both get empty pointers and nothing deadlocks. An Initialize during Stop starts
// fresh runners.
TEST_F(StateTaskManagerTest, PostingDuringStopGetsNothingAndDoesNotDeadlock) {
  ASSERT_TRUE(states_->Initialize());
  // The handshake runs in a fixed order: the task reports running and blocks, Stop begins and
  // waits for its thread, the outsider's post fails and it signals, the task wakes and posts, and
  // only then does the outsider initialize again. The flags without atomics are guarded by this
  // mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool task_running = false;
  bool outsider_saw_stop = false;
  bool task_posted = false;
  std::atomic<bool> task_posted_null{false};
  std::atomic<bool> outsider_posted_null{false};
  std::atomic<bool> reinitialized{false};
  std::atomic<bool> posted_after_reinitialize{false};

  // Runs on key 0's thread, which Stop joins first.
  ASSERT_NE(tasks_->PostTask(
                0, 0,
                [&] {
                  std::unique_lock<std::mutex> lock(mutex);
                  task_running = true;
                  changed.notify_all();
                  changed.wait_for(lock, 20s, [&] { return outsider_saw_stop; });
                  // Released before posting, so the manager is never entered with the test's own
                  // mutex held and a deadlock can't come from the test.
                  lock.unlock();
                  task_posted_null = tasks_->PostTask(
                                         0, 0, [] {}, false) == nullptr;
                  lock.lock();
                  task_posted = true;
                  changed.notify_all();
                },
                false),
            nullptr);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Stop must not start until the task occupies key 0's thread; a task still queued could be
    // dropped unrun and the handshake would never complete.
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return task_running; }));
  }
  std::thread outsider([&] {
    // Posts until Stop has taken the runners (what it queued before never gets ready).
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && tasks_->PostTask(
                                          5, 0x2, [] {}, false) != nullptr)
      std::this_thread::sleep_for(1ms);
    // Uses a different key from the loop above, showing that the runners of other keys are gone
    // too.
    outsider_posted_null = tasks_->PostTask(
                               3, 0, [] {}, false) == nullptr;
    std::unique_lock<std::mutex> lock(mutex);
    outsider_saw_stop = true;
    changed.notify_all();
    // Initialize has to wait for the task's post. With fresh runners already up, that post would
    // succeed and task_posted_null would be false.
    changed.wait_for(lock, 20s, [&] { return task_posted; });
    lock.unlock();
    // Stop may still be under way.
    reinitialized = tasks_->Initialize();
    posted_after_reinitialize = tasks_->PostTask(
                                    3, 0, [] {}, false) != nullptr;
  });
  vell_test::RunWithHangGuard("Stop with posters", [&] { tasks_->Stop(); });
  // Joined before the results are read and before the locals it captured by reference go out of
  // scope.
  outsider.join();
  EXPECT_TRUE(outsider_posted_null);
  EXPECT_TRUE(task_posted_null);
  EXPECT_TRUE(reinitialized);
  EXPECT_TRUE(posted_after_reinitialize);
}

}  // namespace
}  // namespace vell

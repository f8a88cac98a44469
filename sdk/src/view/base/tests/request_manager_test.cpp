/*
 * Posts requests to RequestManager's worker threads and checks what ran, on which thread, in what
 * order and with what result. Work runs on a worker chosen by request type, its result goes into a
 * token that the poster can wait on, and an optional completion runs on the worker or as an event
 * on the Qt main thread. Most cases are rows of a table whose functions write to a shared event
 * log, which one parameterized test compares with the expected entries. Each test has its own
 * AtExitManager, so the manager singleton and its workers end with the test. The tests themselves
 * run on the main thread, so a main-thread completion can run only while they process events.
 */
#include "view/base/request_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit_manager.h"
#include "platform/thread_name.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using namespace std::chrono_literals;
using TokenPtr = RequestManager::TokenPtr;

// Hang guard for every wait of these tests; nothing here is expected to take more than a
// fraction of it.
constexpr auto kHangGuard = 10s;

// What the requests did, in the order they did it, from any thread.
class EventLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  // Mutable so that the const readers can lock it. They return copies, because a worker may still
  // be adding entries.
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A one-shot signal between threads. WaitOpen gives up after the hang guard and says so.
class Gate {
 public:
  // The flag is set under the mutex so that a waiter cannot miss it between testing the predicate
  // and going to sleep.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    condition_.notify_all();
  }
  // Returns true at once if the gate is already open, so it does not matter whether Open or
  // WaitOpen comes first.
  bool WaitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, kHangGuard, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  // Never goes back to false: once open, the gate lets every later waiter through.
  bool open_ = false;
};

// Counts arrivals; WaitFor(n) returns whether n arrived within the hang guard.
class Barrier {
 public:
  void Arrive() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    condition_.notify_all();
  }
  // Tests for at least `count`, so a thread that wakes after further arrivals still passes. The
  // count is never reset, which makes a barrier good for one meeting.
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, kHangGuard, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int count_ = 0;
};

bool OnApplicationThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Processes the main thread's events until `done` holds; false when the hang guard ran out.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Without WaitForMoreEvents this returns as soon as the queue is empty; the 10 ms only caps a
    // long run of events. The sleep below keeps the loop from spinning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Builds work that logs `entry` and then returns `result`, which becomes the token's result. It
// keeps the bare `log` pointer, so the log must outlive the request.
RequestManager::Work Logging(EventLog* log, const std::string& entry, bool result = true) {
  return [log, entry, result](TokenPtr) {
    log->Add(entry);
    return result;
  };
}

// Gives both flags in one string, for example "pending/false" before the request finishes and
// "done/true" after work that returned true.
std::string TokenState(const TokenPtr& token) {
  return std::string(token->done() ? "done" : "pending") + "/" +
         (token->result() ? "true" : "false");
}

// One posting scenario: `run` posts requests on the Qt main thread and may wait on them;
// `expected` is the event log it must produce.
struct Scenario {
  const char* name;
  std::function<void(RequestManager*, EventLog*)> run;
  std::vector<std::string> expected;
};

// Type 1 requests share one worker and type 2 has another. The first type 1 request is held at a
// gate while a type 2 request is posted and waited for, so "type 2" can only be logged in the
// middle if it did not queue behind type 1.
void TypeOneInOrderWhileTypeTwoRunsAtOnce(RequestManager* manager, EventLog* log) {
  auto started = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  manager->PostTask(
      [log, started, release](TokenPtr) {
        log->Add("long type 1 started");
        started->Open();
        // If the gate never opens, the extra entry makes the log comparison fail instead of
        // leaving the worker stuck.
        if (!release->WaitOpen())
          log->Add("long type 1 never released");
        log->Add("long type 1 ended");
        return true;
      },
      nullptr, false, 1);
  manager->PostTask(Logging(log, "second type 1"), nullptr, false, 1);
  TokenPtr third = manager->PostTask(Logging(log, "third type 1"), nullptr, false, 1);
  ASSERT_TRUE(started->WaitOpen());
  TokenPtr type_two = manager->PostTask(Logging(log, "type 2"), nullptr, false, 2);
  type_two->Wait();
  release->Open();
  // Type 1 runs in posting order, so waiting for the last request covers the two before it.
  third->Wait();
}

// With a worker completion, Wait must return only after the completion has returned. The token is
// published after that too: inside the completion it still reads "pending/false" although the work
// returned true.
void WorkerCompletionBeforeWait(RequestManager* manager, EventLog* log) {
  TokenPtr token = manager->PostTask(
      Logging(log, "work"),
      [log](TokenPtr seen) {
        log->Add("completion on " + std::string(OnApplicationThread() ? "main" : "worker") +
                 ", token " + TokenState(seen));
        // Gives a waiter released too early the time to log before the completion ends.
        std::this_thread::sleep_for(20ms);
        log->Add("completion returns");
      },
      false, 1);
  token->Wait();
  log->Add("wait returned, token " + TokenState(token));
}

// With a main-thread completion the token is finished before the completion runs, so Wait returns
// without it. Were Wait to depend on the completion, this would deadlock, since the main thread is
// the one waiting.
void MainThreadCompletionAfterWait(RequestManager* manager, EventLog* log) {
  TokenPtr token = manager->PostTask(
      Logging(log, "work"),
      [log](TokenPtr seen) {
        log->Add("completion on " + std::string(OnApplicationThread() ? "main" : "worker") +
                 ", token " + TokenState(seen));
      },
      true, 2);
  token->Wait();
  log->Add("wait returned, token " + TokenState(token));
  // Three entries are the work, the return from Wait and the completion. The last one arrives only
  // through the event loop.
  ASSERT_TRUE(ProcessEventsUntil([log] { return log->Size() == 3; }));
}

void MainThreadCompletionsInPostingOrder(RequestManager* manager, EventLog* log) {
  TokenPtr last;
  for (const char* name : {"a", "b", "c"}) {
    last = manager->PostTask(
        Logging(log, std::string("work ") + name),
        [log, name](TokenPtr) { log->Add(std::string("completion ") + name); }, true, 2);
  }
  last->Wait();
  log->Add("wait returned");
  // Seven entries: three for work, one for the return from Wait and three completions. No
  // completion can precede "wait returned", because no events are processed until here.
  ASSERT_TRUE(ProcessEventsUntil([log] { return log->Size() == 7; }));
}

// Each request waits inside its work for the other to arrive. With a single type 3 worker the
// second could not start until the first gave up, and the log would say "type 3 ran alone".
void TwoTypeThreeRequestsRunAtOnce(RequestManager* manager, EventLog* log) {
  auto barrier = std::make_shared<Barrier>();
  auto work = [log, barrier](TokenPtr) {
    log->Add("type 3 started");
    barrier->Arrive();
    log->Add(barrier->WaitFor(2) ? "type 3 met the other" : "type 3 ran alone");
    return true;
  };
  TokenPtr first = manager->PostTask(work, nullptr, false, 3);
  TokenPtr second = manager->PostTask(work, nullptr, false, 3);
  // Both tokens are waited for, since either worker may finish last and both write to the log.
  first->Wait();
  second->Wait();
}

// Null work still finishes its token, with result false, for each type and with either kind of
// completion. The last request adds a completion that does nothing, showing that a false result
// survives it.
void Results(RequestManager* manager, EventLog* log) {
  for (int type : {1, 2, 3}) {
    TokenPtr empty = manager->PostTask(nullptr, nullptr, false, type);
    empty->Wait();
    log->Add("empty: " + TokenState(empty));
  }
  TokenPtr empty_main = manager->PostTask(nullptr, nullptr, true, 2);
  empty_main->Wait();
  log->Add("empty, main-thread completion: " + TokenState(empty_main));
  TokenPtr yes = manager->PostTask([](TokenPtr) { return true; }, nullptr, false, 1);
  yes->Wait();
  log->Add("true work: " + TokenState(yes));
  TokenPtr no = manager->PostTask([](TokenPtr) { return false; }, [](TokenPtr) {}, false, 2);
  no->Wait();
  log->Add("false work: " + TokenState(no));
}

// The entries are compared exactly, order included. Where two threads run at once, as with type 3,
// they log the same text, so it does not matter which came first.
const Scenario kScenarios[] = {
    {"TypeOneInOrderWhileTypeTwoRunsAtOnce",
     TypeOneInOrderWhileTypeTwoRunsAtOnce,
     {"long type 1 started", "type 2", "long type 1 ended", "second type 1", "third type 1"}},
    {"WorkerCompletionReturnsBeforeWait",
     WorkerCompletionBeforeWait,
     {"work", "completion on worker, token pending/false", "completion returns",
      "wait returned, token done/true"}},
    {"MainThreadCompletionRunsAfterWaitOnceEventsRun",
     MainThreadCompletionAfterWait,
     {"work", "wait returned, token done/true", "completion on main, token done/true"}},
    {"MainThreadCompletionsRunInPostingOrder",
     MainThreadCompletionsInPostingOrder,
     {"work a", "work b", "work c", "wait returned", "completion a", "completion b",
      "completion c"}},
    {"TwoTypeThreeRequestsRunAtOnce",
     TwoTypeThreeRequestsRunAtOnce,
     {"type 3 started", "type 3 started", "type 3 met the other", "type 3 met the other"}},
    {"EmptyWorkGivesFalseAndTrueWorkGivesTrue",
     Results,
     {"empty: done/false", "empty: done/false", "empty: done/false",
      "empty, main-thread completion: done/false", "true work: done/true",
      "false work: done/false"}},
};

class RequestOrderingTest : public testing::TestWithParam<Scenario> {
 protected:
  // Destroyed after the test body, and the singleton with it, so each scenario starts with a new
  // manager. The body's log is gone by then, so a scenario must wait for whatever still writes to
  // it.
  AtExitManager exit_manager_;
};

TEST_P(RequestOrderingTest, EventLogMatches) {
  EventLog log;
  GetParam().run(RequestManager::Instance(), &log);
  EXPECT_EQ(log.Entries(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios,
                         RequestOrderingTest,
                         testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(RequestManagerDestructionTest, QueuedTypeOneRequestsRunBeforeTheWorkersQuit) {
  // Declared outside the inner scope, like the log and the tokens, so that it still captures what
  // the workers print while the manager is destroyed.
  vell_test::ScopedLogCapture capture;
  EventLog log;
  TokenPtr second;
  TokenPtr third;
  Gate started;  // outlives the workers, which may still be inside Open()
  {
    AtExitManager exit_manager;
    RequestManager* manager = RequestManager::Instance();
    EXPECT_TRUE(manager->Initialize());
    manager->PostTask(
        [&log, &started](TokenPtr) {
          log.Add("long type 1 started");
          started.Open();
          // Holds the worker while the destructor queues the quit markers.
          std::this_thread::sleep_for(300ms);
          log.Add("long type 1 ended");
          return true;
        },
        nullptr, false, 1);
    second = manager->PostTask(Logging(&log, "second type 1"), nullptr, false, 1);
    third = manager->PostTask(Logging(&log, "third type 1"), nullptr, false, 1);
    // Makes sure the long request is running, with the other two queued behind it, before the
    // shutdown begins.
    ASSERT_TRUE(started.WaitOpen());
    manager->Uninitialize();
  }
  EXPECT_EQ(RequestManager::InstanceIfExists(), nullptr);
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"long type 1 started", "long type 1 ended",
                                                     "second type 1", "third type 1"}));
  // The tokens outlive the manager and show that the queued requests were finished, not dropped.
  EXPECT_EQ(TokenState(second), "done/true");
  EXPECT_EQ(TokenState(third), "done/true");
  // All four quit lines were logged before the destructor returned.
  EXPECT_EQ(capture.Count("request thread quit"), 4u);
  EXPECT_EQ(capture.Count("request thread quit, type 1"), 1u);
  EXPECT_EQ(capture.Count("request thread quit, type 2"), 1u);
  EXPECT_EQ(capture.Count("request thread quit, type 3"), 2u);
  EXPECT_EQ(capture.Count("request thread started"), 4u);
}

TEST(RequestManagerDestructionTest, UndeliveredMainThreadCompletionIsDropped) {
  EventLog log;
  bool completion_ran = false;
  // Tracks the completion's lifetime: the callback holds a copy of this pointer, and `watch`
  // expires when the last copy is gone.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  TokenPtr token;
  {
    AtExitManager exit_manager;
    token = RequestManager::Instance()->PostTask(
        Logging(&log, "work"), [&completion_ran, held](TokenPtr) { completion_ran = true; }, true,
        2);
    // Leaves the callback as the only owner, so that an expired `watch` proves the callback was
    // destroyed.
    held.reset();
    // Returns once the work is done, but processes no events, so the completion is still
    // undelivered when the manager goes away.
    token->Wait();
  }
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"work"});
  EXPECT_FALSE(completion_ran);
  // Gives a leftover event the chance to run: without this, the flag would be false even if the
  // completion were merely late.
  QCoreApplication::processEvents();
  EXPECT_FALSE(completion_ran);
  // The carried callback was freed with its event.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(TokenState(token), "done/true");
}

TEST(RequestManagerTest, RefusesUnknownTypes) {
  AtExitManager exit_manager;
  RequestManager* manager = RequestManager::Instance();
  // 0 and 4 lie just outside the valid range of 1 to 3, and -1 covers negative values.
  for (int type : {0, 4, -1}) {
    SCOPED_TRACE(type);
    vell_test::ScopedLogCapture capture;
    bool work_ran = false;
    bool completion_ran = false;
    TokenPtr token = manager->PostTask(
        [&work_ran](TokenPtr) {
          work_ran = true;
          return true;
        },
        [&completion_ran](TokenPtr) { completion_ran = true; }, true, type);
    // A refused request gives a null token, so a caller must test the token before waiting on it.
    EXPECT_EQ(token, nullptr);
    auto lines = capture.Matching("invalid request type " + std::to_string(type));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, LOG_ERROR);
    // Whatever was queued before now has had its turn on every worker.
    for (int flush : {1, 2, 3})
      manager->PostTask(nullptr, nullptr, false, flush)->Wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(work_ran);
    EXPECT_FALSE(completion_ran);
  }
}

TEST(RequestManagerTest, FirstAskedForOnAWorkerStillCompletesOnTheMainThread) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  RequestManager* manager = nullptr;
  // The first call to Instance creates the manager, here on a plain thread instead of the main
  // one. The join makes `manager` readable afterwards.
  std::thread worker([&manager] { manager = RequestManager::Instance(); });
  worker.join();
  ASSERT_NE(manager, nullptr);
  auto fatal = capture.Matching("Check failed");
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0].severity, LOG_FATAL);
  // Queued events run on the thread a QObject belongs to, so this affinity is what brings
  // completions to the main thread.
  EXPECT_EQ(manager->thread(), QCoreApplication::instance()->thread());

  std::mutex mutex;
  std::vector<bool> on_main;
  for (int i = 0; i < 2; ++i) {
    manager->PostTask(
        nullptr,
        [&](TokenPtr) {
          std::lock_guard<std::mutex> lock(mutex);
          on_main.push_back(OnApplicationThread());
        },
        true, 2);
  }
  // No token is waited for, since a finished token would not show that its completion had run.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return on_main.size() == 2;
  }));
  EXPECT_EQ(on_main, (std::vector<bool>{true, true}));
}

TEST(RequestManagerTest, WorkersAreNamedInTheFullNameTable) {
  AtExitManager exit_manager;
  vell_test::ScopedLogCapture capture;
  RequestManager* manager = RequestManager::Instance();
  // The counterpart of the worker case above: creation on the main thread logs no failed check.
  EXPECT_EQ(capture.Count("Check failed"), 0u);

  std::mutex mutex;
  std::set<pthread_t> threads;
  std::vector<std::string> names;
  auto barrier = std::make_shared<Barrier>();
  // Captures the barrier by value, so the request shares its ownership; the other locals are
  // captured by reference and guarded by the mutex.
  auto record = [&, barrier](TokenPtr) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(pthread_self());
      names.push_back(platform::ThreadNameByHandle(pthread_self()));
    }
    // Every worker holds its request until all four are busy, so each one is seen.
    barrier->Arrive();
    // Becomes the token's result, so a worker that did not see all four arrive fails the check on
    // its token below.
    return barrier->WaitFor(4);
  };
  std::vector<TokenPtr> tokens;
  // One request per worker: type 1 and type 2 have one each and type 3 has two.
  for (int type : {1, 2, 3, 3})
    tokens.push_back(manager->PostTask(record, nullptr, false, type));
  for (const TokenPtr& token : tokens) {
    token->Wait();
    EXPECT_TRUE(token->result());
  }
  EXPECT_EQ(threads.size(), 4u);
  // The name has 22 characters, more than the 15 Linux keeps for a thread, so a match shows that
  // the lookup returns the full name.
  EXPECT_EQ(names, std::vector<std::string>(4, "request routine thread"));
}

}  // namespace
}  // namespace vell

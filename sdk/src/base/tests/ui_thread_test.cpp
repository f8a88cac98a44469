/*
 * Exercises the main-thread dispatcher from both sides: calls made on the main thread, calls
 * posted by a worker, and calls whose dispatcher dies first. The test's own thread is the
 * application's thread, so posted calls run only while a test processes events. Most tests create
 * an AtExitManager first, since its end destroys the dispatcher singleton and the next test starts
 * with a fresh one. Promises fix the order between worker and main thread, and waits go through a
 * hang guard so that a broken hand-off fails instead of blocking.
 */
#include "base/ui_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/at_exit_manager.h"
#include "base/ui_thread_event.h"
#include "support/hang_guard.h"
#include "support/log_capture.h"

namespace vell {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct CallRecord {
  std::atomic<int> runs{0};
  std::atomic<QThread*> thread{nullptr};
};

// Stores the thread before raising the count, so a reader that sees runs at 1 also sees which
// thread ran the call.
void Record(void* user_data) {
  auto* record = static_cast<CallRecord*>(user_data);
  record->thread.store(QThread::currentThread());
  record->runs.fetch_add(1);
}

// Processes the main thread's events until `done` holds; the limit is a hang guard.
template <typename Done>
bool ProcessEventsUntil(Done done) {
  const auto deadline = steady_clock::now() + vell_test::kHangGuard;
  while (!done()) {
    if (steady_clock::now() > deadline)
      return false;
    // The 10 ms limit brings control back to the deadline check even when events keep arriving.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Counts the call events that reach the dispatcher.
class CallEventCounter : public QObject {
 public:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == UIThreadEvent::kType)
      ++count;
    // Returning false lets the event go on to the dispatcher, so counting does not change what is
    // tested.
    return false;
  }
  int count = 0;
};

TEST(UIThreadTest, RunOnTheMainThreadRunsInline) {
  AtExitManager manager;
  ASSERT_TRUE(UIThread::IsUIThread());
  CallRecord record;
  auto token = UIThread::Instance()->Run(&Record, &record);
  EXPECT_EQ(record.runs.load(), 1);
  EXPECT_EQ(record.thread.load(), QThread::currentThread());
  ASSERT_TRUE(token);
  // The function ran inside Run, so the token is done already: neither the poll nor the unlimited
  // wait needs the event loop.
  EXPECT_TRUE(token->Wait(-1));
  EXPECT_TRUE(token->Wait(0));
}

TEST(UIThreadTest, NullFunctionGivesNoTokenAndPostsNothing) {
  AtExitManager manager;
  UIThread* dispatcher = UIThread::Instance();
  CallEventCounter counter;
  dispatcher->installEventFilter(&counter);
  EXPECT_EQ(dispatcher->Run(nullptr, nullptr), nullptr);
  // Starts out non-null, so the null seen after the join must have come from Run on the worker.
  std::shared_ptr<UIThread::Token> from_worker = std::make_shared<UIThread::Token>();
  std::thread worker([&] { from_worker = dispatcher->Run(nullptr, nullptr); });
  worker.join();
  EXPECT_EQ(from_worker, nullptr);
  // Gives a wrongly posted event the chance to reach the filter before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.count, 0);
  dispatcher->removeEventFilter(&counter);
}

TEST(UIThreadTest, CallFromWorkerWaitsForTheMainThread) {
  AtExitManager manager;
  UIThread* dispatcher = UIThread::Instance();
  CallRecord record;
  // The flags start with the opposite of the expected answers, so a store that never happened
  // fails the test.
  std::atomic<bool> worker_is_ui_thread{true};
  std::atomic<bool> timed_wait_result{true};
  std::atomic<bool> poll_result{true};
  std::atomic<bool> final_result{false};
  // A plain variable is enough: the worker writes it, and the main thread reads it only after
  // join.
  milliseconds timed_wait_took{0};
  std::promise<void> main_may_run;
  std::future<void> main_may_run_future = main_may_run.get_future();
  std::promise<void> finished;
  std::future<void> finished_future = finished.get_future();

  std::thread worker([&] {
    worker_is_ui_thread.store(UIThread::IsUIThread());
    auto token = dispatcher->Run(&Record, &record);
    if (token) {
      const auto start = steady_clock::now();
      timed_wait_result.store(token->Wait(100));
      timed_wait_took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
      // The main thread is still blocked below: an answer now proves the poll does not wait.
      poll_result.store(token->Wait(-1));
      main_may_run.set_value();
      final_result.store(token->Wait(0));
    } else {
      // Without a token the main thread is still let go, so the failure shows in the expectations
      // and not as a hang.
      main_may_run.set_value();
    }
    finished.set_value();
  });

  // Busy (not dispatching) until the worker has tried its timed waits.
  vell_test::WaitWithHangGuard("the worker's timed waits", main_may_run_future);
  // The worker has posted its call, but this thread has not processed events since, so the
  // function cannot have run.
  EXPECT_EQ(record.runs.load(), 0);
  // The worker now sits in Wait(0) until this thread runs its call. Joining it before processing
  // events would deadlock.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return finished_future.wait_for(milliseconds(0)) == std::future_status::ready; }));
  worker.join();

  EXPECT_FALSE(worker_is_ui_thread.load());
  EXPECT_FALSE(timed_wait_result.load());
  // The start is taken before Wait computes its deadline, so a full time-out measures at least 100
  // ms.
  EXPECT_GE(timed_wait_took.count(), 100);
  EXPECT_FALSE(poll_result.load());
  EXPECT_TRUE(final_result.load());
  EXPECT_EQ(record.runs.load(), 1);
  EXPECT_EQ(record.thread.load(), QThread::currentThread());
}

TEST(UIThreadTest, OtherEventsGetTheObjectHandling) {
  AtExitManager manager;
  UIThread* dispatcher = UIThread::Instance();
  // A queued functor call travels as a meta-call event, which only QObject's handling runs.
  bool called = false;
  QMetaObject::invokeMethod(
      dispatcher, [&called] { called = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(ProcessEventsUntil([&called] { return called; }));
  // Another receiver's event of the same type number carries no call and is left alone.
  QEvent foreign(UIThreadEvent::kType);
  // A plain QEvent fails the dispatcher's dynamic_cast and goes to QObject::event, which accepts
  // types from QEvent::User up and returns true. QEvent::None below is not handled there and gives
  // false.
  EXPECT_TRUE(QCoreApplication::sendEvent(dispatcher, &foreign));
  QEvent unknown(QEvent::None);
  EXPECT_FALSE(QCoreApplication::sendEvent(dispatcher, &unknown));
}

TEST(UIThreadTest, EventDroppedWithTheDispatcherReleasesTheWaiter) {
  // Held by pointer so that the at-exit run can be triggered in the middle of the test.
  auto manager = std::make_unique<AtExitManager>();
  UIThread* dispatcher = UIThread::Instance();
  CallRecord record;
  std::atomic<bool> wait_result{false};
  std::promise<void> posted;
  std::future<void> posted_future = posted.get_future();
  std::promise<void> finished;
  std::future<void> finished_future = finished.get_future();
  std::thread worker([&] {
    // The worker uses the dispatcher only before it fulfils posted, so destroying the dispatcher
    // afterwards cannot race with Run. The token is shared and outlives it.
    auto token = dispatcher->Run(&Record, &record);
    posted.set_value();
    if (token)
      wait_result.store(token->Wait(0));
    finished.set_value();
  });
  vell_test::WaitWithHangGuard("posting the call", posted_future);
  // The at-exit run destroys the dispatcher with the call still queued.
  manager.reset();
  EXPECT_EQ(UIThread::InstanceIfExists(), nullptr);
  vell_test::WaitWithHangGuard("the waiter of a dropped call", finished_future);
  worker.join();
  // Wait returns true for a dropped call too; only the record, still at 0 runs, tells that the
  // function was never called.
  EXPECT_TRUE(wait_result.load());
  EXPECT_EQ(record.runs.load(), 0);
}

TEST(UIThreadTest, FirstAskedForOnAWorkerStillRunsOnTheMainThread) {
  AtExitManager manager;
  vell_test::ScopedLogCapture capture;
  CallRecord record;
  UIThread* dispatcher = nullptr;
  std::shared_ptr<UIThread::Token> token;
  std::thread worker([&] {
    dispatcher = UIThread::Instance();
    token = dispatcher->Run(&Record, &record);
  });
  // The worker is gone before any event is processed, so the call is still queued and the
  // dispatcher must already belong to the main thread for it to be delivered.
  worker.join();
  ASSERT_NE(dispatcher, nullptr);
  // The failed check is logged with fatal severity, yet construction continues and moves the
  // dispatcher to the application's thread.
  const auto fatal = capture.Matching("Check failed: IsUIThread()");
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0].severity, LOG_FATAL);
  EXPECT_EQ(dispatcher->thread(), QCoreApplication::instance()->thread());
  ASSERT_TRUE(token);
  // Polls with -1 because a blocking wait here would stop the very thread that has to run the
  // call.
  EXPECT_TRUE(ProcessEventsUntil([&] { return token->Wait(-1); }));
  EXPECT_EQ(record.runs.load(), 1);
  EXPECT_EQ(record.thread.load(), QThread::currentThread());
}

TEST(UIThreadTokenTest, WaitAnswersByItsTimeOut) {
  UIThread::Token token;
  EXPECT_FALSE(token.Wait(-1));
  const auto start = steady_clock::now();
  EXPECT_FALSE(token.Wait(30));
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count(), 30);
  // The earlier time-outs leave nothing behind: once marked, the token answers true to every kind
  // of wait.
  token.MarkDone();
  EXPECT_TRUE(token.Wait(-1));
  EXPECT_TRUE(token.Wait(0));
  EXPECT_TRUE(token.Wait(30));
  // A time-out too long for the clock behaves as none instead of overflowing.
  EXPECT_TRUE(token.Wait(INT64_MAX));
}

}  // namespace
}  // namespace vell

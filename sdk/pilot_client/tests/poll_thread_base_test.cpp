/*
 * Exercises the poll thread base class through a subclass whose step only records its time, thread
 * name and thread id. The tests drive pending work, modes, signals and Start or Stop from the test
 * thread, then read the counters back. Things that must happen are awaited with a bounded wait,
 * while things that must not happen are checked by sleeping and comparing the step count before
 * and after. Tests of plain counting never start the worker, so nothing runs beside them.
 */
#include "thread/ZThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"

namespace pilot {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for a wait that should succeed; it only decides how long a broken test takes to
// fail.
constexpr auto kHangGuard = std::chrono::seconds(10);

// Polls the condition and returns false once the guard time has passed. The condition is tested
// before the clock, so one that already holds returns without sleeping.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + kHangGuard;
  while (!done()) {
    if (Clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A poll thread whose step only records when and where it ran.
class RecordingThread : public ZThreadBase {
 public:
  RecordingThread(int32_t mode, int32_t interval, int32_t kind = kThreadKindCaptureState)
      : ZThreadBase(kind, "control-id", nullptr, mode, interval) {}
  // The worker calls the overrides below and writes the members of this class, so it has to end
  // before they are destroyed; a stop in the base destructor would come too late.
  ~RecordingThread() override { Stop(); }

  int Steps() const { return steps_.load(); }
  int Idles() const { return idles_.load(); }
  int Runs() const { return runs_.load(); }
  std::vector<Clock::time_point> StepTimes() const {
    // Copies under the lock, because the worker may be appending at the same moment.
    std::lock_guard<std::mutex> lock(record_mutex_);
    return step_times_;
  }
  std::set<std::string> WorkerNames() const {
    std::lock_guard<std::mutex> lock(record_mutex_);
    return worker_names_;
  }
  std::set<std::thread::id> WorkerIds() const {
    std::lock_guard<std::mutex> lock(record_mutex_);
    return worker_ids_;
  }

 protected:
  void DoWork() override {
    {
      std::lock_guard<std::mutex> lock(record_mutex_);
      step_times_.push_back(Clock::now());
      worker_names_.insert(vell::platform::CurrentThreadName());
      worker_ids_.insert(std::this_thread::get_id());
    }
    // Counted only after the record is stored, so a test that has seen Steps() reach 4 finds at
    // least four time stamps.
    ++steps_;
  }
  // Counts each worker as it enters its loop, which lets the tests tell a second worker from a
  // second Start call.
  void Run() override {
    ++runs_;
    ZThreadBase::Run();
  }
  void OnIdle() override { ++idles_; }

 private:
  std::atomic<int> steps_{0};
  std::atomic<int> idles_{0};
  std::atomic<int> runs_{0};
  // Guards the three containers below; mutable so that the const getters can lock it.
  mutable std::mutex record_mutex_;
  std::vector<Clock::time_point> step_times_;
  std::set<std::string> worker_names_;
  std::set<std::thread::id> worker_ids_;
};

TEST(ZThreadBaseTest, KindNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "GetMultiDocuments"}, {2, "QueryCaptureState"}, {3, "QueryCommand"}, {4, "GetLayout"},
      {0, "Unknown"},           {5, "Unknown"},           {-1, "Unknown"},
  };
  for (const auto& [kind, name] : cases)
    EXPECT_EQ(KindName(kind), name) << kind;
}

TEST(ZThreadBaseTest, OnDemandWorkerPollsOnlyWhileWorkIsPending) {
  RecordingThread thread(kThreadModeOnDemand, 20);
  EXPECT_EQ(thread.GetName(), "control-id");
  EXPECT_EQ(thread.GetKind(), kThreadKindCaptureState);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(thread.Steps(), 0) << "nothing pending, nothing polled";

  // The worker blocks without a time-out: only the notification of AddPending wakes it.
  thread.AddPending(1);
  ASSERT_TRUE(WaitUntil([&] { return thread.Steps() >= 2; }));

  // Takes the count from 1 to 0. The idle hook has run by the time the call returns, so the count
  // of idles needs no wait.
  thread.ConsumePending(1);
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 1);
  // Three intervals of 20 ms let a step already under way finish before the settled count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const int settled = thread.Steps();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(thread.Steps(), settled) << "back to waiting once the work is done";

  thread.Stop();  // wakes the waiting worker; returns only after it has ended
  EXPECT_EQ(thread.Runs(), 1);
}

TEST(ZThreadBaseTest, FreeWorkerPollsWithAtLeastTheIntervalBetweenSteps) {
  constexpr int kInterval = 30;
  RecordingThread thread(kThreadModeFree, kInterval);
  thread.Start();
  // Four steps give at least three gaps to compare below.
  ASSERT_TRUE(WaitUntil([&] { return thread.Steps() >= 4; }));
  thread.Stop();
  const auto times = thread.StepTimes();
  // Only the lower bound is checked, since a busy machine can delay a step by any amount.
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(kInterval)) << "step " << i;
  EXPECT_EQ(thread.GetPending(), 0);
}

TEST(ZThreadBaseTest, WorkerCarriesTheKindAsItsThreadName) {
  RecordingThread thread(kThreadModeFree, 5, kThreadKindCommand);
  thread.Start();
  // Expects the full 20-character name, so CurrentThreadName must not return a shortened one.
  ASSERT_TRUE(WaitUntil([&] { return thread.WorkerNames().count("Thread::QueryCommand") == 1; }));
  thread.Stop();
}

TEST(ZThreadBaseTest, PendingArithmetic) {
  // Never started, so the interval plays no part and the counts change only through the calls
  // below.
  RecordingThread thread(kThreadModeOnDemand, 1000);

  thread.AddPending(2);
  // Asking for 3 with 2 pending is refused as a whole; it neither takes 2 nor goes below 0.
  thread.ConsumePending(3);
  EXPECT_EQ(thread.GetPending(), 2) << "more than pending leaves the count";
  EXPECT_EQ(thread.Idles(), 0);
  thread.ConsumePending(1);
  EXPECT_EQ(thread.GetPending(), 1);
  EXPECT_EQ(thread.Idles(), 0);
  thread.ConsumePending(1);
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 1) << "reaching 0 calls the hook once";
  thread.ConsumePending(1);
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 1) << "nothing consumed, no hook";

  thread.AddPending(3);
  thread.ResetPending();
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 2);
  thread.ResetPending();
  EXPECT_EQ(thread.Idles(), 2) << "resetting nothing calls no hook";
}

TEST(ZThreadBaseTest, FreeModeIgnoresAddAndConsumeButNotReset) {
  RecordingThread thread(kThreadModeOnDemand, 1000);
  thread.AddPending(4);
  thread.SetMode(kThreadModeFree, false);
  EXPECT_EQ(thread.GetMode(), kThreadModeFree);
  EXPECT_EQ(thread.GetPending(), 4) << "kept for the switch back";
  thread.AddPending(1);
  // Would bring the count to 0 and call the hook if free mode did not ignore it.
  thread.ConsumePending(4);
  EXPECT_EQ(thread.GetPending(), 4);
  EXPECT_EQ(thread.Idles(), 0);

  thread.SetMode(kThreadModeOnDemand, true);
  EXPECT_EQ(thread.GetPending(), 4) << "only a switch to mode 0 clears";
  thread.SetMode(kThreadModeOnDemand, true);
  EXPECT_EQ(thread.GetPending(), 4);
  thread.SetMode(kThreadModeFree, true);
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 0) << "clearing through SetMode is not an idle report";

  thread.SetMode(kThreadModeOnDemand, false);
  thread.AddPending(2);
  thread.SetMode(kThreadModeFree, false);
  // Resets the 2 added before the switch, and unlike clearing through SetMode it does report idle.
  thread.ResetPending();
  EXPECT_EQ(thread.GetPending(), 0);
  EXPECT_EQ(thread.Idles(), 1);
}

TEST(ZThreadBaseTest, SwitchingModesWakesAndParksTheWorker) {
  RecordingThread thread(kThreadModeOnDemand, 10);
  thread.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(thread.Steps(), 0);
  thread.SetMode(kThreadModeFree, false);
  ASSERT_TRUE(WaitUntil([&] { return thread.Steps() >= 2; }));
  thread.SetMode(kThreadModeOnDemand, false);
  // Leaves time for a step begun before the switch to end, so that it is not taken for a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const int settled = thread.Steps();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(thread.Steps(), settled);
}

TEST(ZThreadBaseTest, StartAndStopAreIdempotent) {
  RecordingThread thread(kThreadModeFree, 5);
  thread.Stop();  // before any Start: marks the thread stopped, no worker to join
  EXPECT_EQ(thread.Runs(), 0);

  thread.Start();
  thread.Start();
  ASSERT_TRUE(WaitUntil([&] { return thread.Steps() >= 3; }));
  EXPECT_EQ(thread.Runs(), 1) << "a second Start makes no second worker";
  EXPECT_EQ(thread.WorkerIds().size(), 1u);
  thread.Stop();
  thread.Stop();
  const int after_stop = thread.Steps();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(thread.Steps(), after_stop);

  thread.Start();  // a fresh worker after Stop
  // The step count runs on across restarts, so the new worker shows as growth beyond after_stop.
  ASSERT_TRUE(WaitUntil([&] { return thread.Steps() > after_stop; }));
  EXPECT_EQ(thread.Runs(), 2);
  thread.Stop();
}

TEST(ZThreadBaseTest, StartClearsPendingWork) {
  RecordingThread thread(kThreadModeOnDemand, 1000);
  thread.AddPending(3);
  thread.Start();
  EXPECT_EQ(thread.GetPending(), 0);
  // Dropping the 3 pending items at Start counts as reaching 0, so the hook runs once.
  EXPECT_EQ(thread.Idles(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(thread.Steps(), 0);
  thread.Stop();
}

TEST(ZThreadBaseTest, DestroyingARunningThreadStopsItsWorker) {
  auto thread = std::make_unique<RecordingThread>(kThreadModeFree, 5);
  thread->Start();
  // Makes sure the worker is really polling when the object goes away.
  ASSERT_TRUE(WaitUntil([&] { return thread->Steps() >= 1; }));
  thread.reset();  // ASan and TSan report a worker that outlives the object
}

TEST(ZThreadBaseTest, WaitSignalWithTimeOut) {
  RecordingThread thread(kThreadModeFree, 1000);
  const auto start = Clock::now();
  EXPECT_FALSE(thread.WaitSignal(50));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

  thread.SetSignal(true);
  EXPECT_TRUE(thread.WaitSignal(50));
  // A time-out of 0 means wait without limit, so this would hang if the previous wait had cleared
  // the signal.
  EXPECT_TRUE(thread.WaitSignal(0)) << "a set signal stays set";
  thread.SetSignal(false);
  EXPECT_FALSE(thread.WaitSignal(10));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    thread.SetSignal(true);
  });
  // The limit is far above the setter's 30 ms, so true here comes from the signal.
  EXPECT_TRUE(thread.WaitSignal(10000));
  setter.join();
}

TEST(ZThreadBaseTest, WaitSignalWithoutTimeOutReturnsOnlyOnceSignalled) {
  RecordingThread thread(kThreadModeFree, 1000);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    EXPECT_TRUE(thread.WaitSignal(0));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  thread.SetSignal(false);  // a wake-up without the signal set is waited out
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  thread.SetSignal(true);
  waiter.join();
  EXPECT_TRUE(returned.load());
}

// Facade callers adding and consuming while the worker polls: the count stays exact.
TEST(ZThreadBaseTest, ConcurrentPendingWorkStaysExact) {
  RecordingThread thread(kThreadModeOnDemand, 1);
  // Has to come before the callers start, because Start clears pending work.
  thread.Start();
  constexpr int kCallers = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&thread] {
      for (int round = 0; round < kRounds; ++round)
        thread.AddPending(2);
    });
  }
  for (std::thread& caller : callers)
    caller.join();
  // 4 callers times 500 rounds times 2 is 4000; the recording step consumes nothing, so any other
  // number is a lost update.
  EXPECT_EQ(thread.GetPending(), kCallers * kRounds * 2);
  callers.clear();
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&thread] {
      for (int round = 0; round < kRounds; ++round)
        thread.ConsumePending(2);
    });
  }
  for (std::thread& caller : callers)
    caller.join();
  EXPECT_EQ(thread.GetPending(), 0);
  // The 2000 calls take 2 each from 4000, so none finds too little pending and only the last one
  // reaches 0.
  EXPECT_EQ(thread.Idles(), 1);
  thread.Stop();
}

}  // namespace
}  // namespace pilot

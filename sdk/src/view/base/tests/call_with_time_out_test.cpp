// The bounded wait for a function the library does not control: an answer in time comes back,
// a late one is dropped while its function still runs to its end on its own thread, and the
// state the two threads share outlives whichever of them ends first.
#include "view/base/call_with_time_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls `done` for at most `timeout_ms` (a hang guard).
template <typename Done>
bool WaitUntil(Done done, int timeout_ms = 30000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(CallWithTimeOutTest, AnAnswerInTimeComesBackFromAnotherThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> on_other_thread{false};
  int calls = 0;
  auto call = CallWithTimeOut<std::string>(
      [&] {
        on_other_thread = std::this_thread::get_id() != caller;
        return std::string("T-") + std::to_string(++calls);
      },
      1000);
  EXPECT_EQ(call(), "T-1");
  EXPECT_TRUE(on_other_thread);
  // Each call runs the function again, on a fresh thread.
  EXPECT_EQ(call(), "T-2");
  EXPECT_EQ(calls, 2);
}

TEST(CallWithTimeOutTest, AnEmptyFunctionGivesTheEmptyValue) {
  EXPECT_EQ(CallWithTimeOut<std::string>(std::function<std::string()>(), 1000)(), "");
  EXPECT_EQ(CallWithTimeOut<int>(std::function<int()>(), 1000)(), 0);
}

// The function takes 3 s: the caller gets the empty value after the time-out, before the
// function has finished; the function still finishes on its thread, and the result it stores
// late lands in state that is still alive (ASan would see a freed slot).
TEST(CallWithTimeOutTest, ALateAnswerIsDroppedWhileTheFunctionRunsToItsEnd) {
  struct Progress {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
  };
  auto progress = std::make_shared<Progress>();
  const auto start = Clock::now();
  std::string answer = "unset";
  {
    auto call = CallWithTimeOut<std::string>(
        [progress] {
          progress->started = true;
          std::this_thread::sleep_for(std::chrono::seconds(3));
          progress->finished = true;
          return std::string(4096, 'x');  // a heap result, stored after the caller left
        },
        1000);
    answer = call();
  }  // the returned callable (and its copy of the function) is gone too
  const int64_t waited_ms = MsSince(start);
  EXPECT_EQ(answer, "");
  EXPECT_GE(waited_ms, 1000);
  EXPECT_TRUE(progress->started);
  EXPECT_FALSE(progress->finished) << "the caller waited for the whole function";

  ASSERT_TRUE(WaitUntil([&] { return progress->finished.load(); }));
  // Give the worker the moment between its function's end and its own end, where it stores
  // the result and frees the shared state.
  ASSERT_TRUE(WaitUntil([&] { return progress.use_count() == 1; }));
  EXPECT_GE(MsSince(start), 3000);
}

}  // namespace
}  // namespace vell

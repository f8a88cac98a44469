// Bounds how long the library waits for a function it does not control (the host's task-id
// callback): each call of the returned callable runs the function on a new detached thread and
// gives its result if it is ready within the time-out, else a default-constructed value.
//
//   auto ask = vell::CallWithTimeOut<std::string>([=] { return source(capture_id, item_id); },
//                                                 1000);
//   std::string task_id = ask();  // empty after 1000 ms without an answer
//
// A function that is late still runs to its end on its own thread; its result goes into the
// shared slot, which nobody reads any more and which the thread frees when it ends. The
// function object is copied into each thread, so what it refers to must outlive a late run.
// Any thread may call the returned callable; it blocks the caller for at most the time-out.
#ifndef SDK_SRC_VIEW_BASE_CALL_WITH_TIME_OUT_H_
#define SDK_SRC_VIEW_BASE_CALL_WITH_TIME_OUT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vell {

template <typename T>
std::function<T()> CallWithTimeOut(std::function<T()> function, int timeout_ms) {
  return [function = std::move(function), timeout_ms]() -> T {
    // Held jointly by the caller and the worker; the last of them frees it.
    struct Shared {
      std::mutex mutex;
      std::condition_variable condition;
      bool done = false;
      T result{};
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker;
    try {
      worker = std::thread([function, shared] {
        T result = function ? function() : T();
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->result = std::move(result);
          shared->done = true;
        }
        shared->condition.notify_all();
      });
    } catch (const std::system_error&) {
      return T();  // no thread to be had: as if the function had not answered
    }
    worker.detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->condition.wait_until(lock, deadline, [&shared] { return shared->done; });
    return shared->done ? shared->result : T();
  };
}

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_CALL_WITH_TIME_OUT_H_

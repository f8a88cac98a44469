// Runs a test body on a thread of its own and waits for it at most a generous limit. A body
// that deadlocks cannot be joined, so the guard ends the whole test process with a message:
// the test fails instead of hanging the run. Header only.
//
//   vell_test::RunWithHangGuard("racing Instance()", [&] { ... });
#ifndef TESTS_SUPPORT_HANG_GUARD_H_
#define TESTS_SUPPORT_HANG_GUARD_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace vell_test {

constexpr std::chrono::seconds kHangGuard{30};

// Waits for `done` at most `limit`; past it, ends the process as RunWithHangGuard does. For
// bodies that must stay on the calling thread (the Qt main thread) while a helper thread ends.
inline void WaitWithHangGuard(const char* what,
                              std::future<void>& done,
                              std::chrono::milliseconds limit = kHangGuard) {
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "hang guard: %s did not finish within %lld ms\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(3);
  }
}

inline void RunWithHangGuard(const char* what,
                             std::function<void()> body,
                             std::chrono::milliseconds limit = kHangGuard) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread runner([&body, &finished] {
    body();
    finished.set_value();
  });
  WaitWithHangGuard(what, done, limit);
  runner.join();
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_HANG_GUARD_H_

#include "stop_signal.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace pilot_demo {
namespace {

// Immortal: the waiting thread is detached and may outlive main's statics.
struct StopState {
  std::atomic<bool> requested{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::mutex hook_mutex;
  std::function<void()> hook;
};

StopState& State() {
  static StopState* state = new StopState();
  return *state;
}

}  // namespace

void StopSignal::Install() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    std::fprintf(stderr, "pilot-demo: stopping (signal %d)\n", signal_number);
    StopState& state = State();
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.requested = true;
    }
    state.changed.notify_all();
    // Run under the hook mutex, so that SetHook waits for a running hook: its caller may
    // destroy what the hook uses as soon as SetHook returns.
    std::lock_guard<std::mutex> lock(state.hook_mutex);
    if (state.hook) {
      state.hook();
      state.hook = nullptr;
    }
  }).detach();
}

bool StopSignal::Requested() {
  return State().requested.load();
}

bool StopSignal::WaitFor(std::chrono::milliseconds timeout) {
  StopState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  return state.changed.wait_for(lock, timeout, [&state] { return state.requested.load(); });
}

void StopSignal::SetHook(std::function<void()> hook) {
  StopState& state = State();
  std::lock_guard<std::mutex> lock(state.hook_mutex);
  state.hook = std::move(hook);
}

}  // namespace pilot_demo

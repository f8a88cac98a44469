// Ctrl-C and SIGTERM for the demo, handled on a thread of their own that waits for them with
// sigwait, so nothing runs inside a signal handler or a client callback.
//
// Call StopSignal::Install() first in main, before any other thread starts: it blocks both
// signals for every thread created afterwards. Requested() may be polled from any thread;
// WaitFor() sleeps until a stop is requested or the time has passed. A hook set with
// SetHook() runs on the signal thread right after a stop is requested, for waits that cannot
// poll Requested() themselves.
#ifndef TOOLS_PILOT_DEMO_STOP_SIGNAL_H_
#define TOOLS_PILOT_DEMO_STOP_SIGNAL_H_

#include <chrono>
#include <functional>

namespace pilot_demo {

class StopSignal {
 public:
  static void Install();
  static bool Requested();
  // True when a stop was requested before `timeout` passed.
  static bool WaitFor(std::chrono::milliseconds timeout);
  // Replaces the hook; an empty function removes it. The hook runs at most once, and never
  // after SetHook has returned: a running hook is waited for. It must not call SetHook.
  static void SetHook(std::function<void()> hook);
};

}  // namespace pilot_demo

#endif  // TOOLS_PILOT_DEMO_STOP_SIGNAL_H_

// VellUIThread: the process-wide object behind the C interface.
//
// This part holds what every host callback and every id of the interface goes through:
//   - the callback thread: host callbacks that report events are packed into tasks and run
//     one after another, in posting order, on one worker thread. StartCallbackThread creates
//     it when none runs, PostCallback queues a task (any thread, also while no thread runs:
//     the next thread runs it first), StopCallbackThread runs everything queued before it and
//     joins. A task that throws is logged and the next one runs.
//   - the "inside host code" mark: a thread-local flag set around every call into the host
//     (HostCodeScope), so calls that would deadlock when made from a callback can refuse.
//   - the id registry: MakeId hashes an internal string id into a vell_id_t and remembers the
//     string; LookupId maps an id the host passes back to that string.
//
// Thread safety: every static member may be called from any thread, except that
// StopCallbackThread must not run on the callback thread itself (it would join itself). The
// queue, its locks and the registry are never destroyed, so threads that are still running
// while the process exits touch nothing freed.
#ifndef SDK_SRC_VELL_UI_THREAD_H_
#define SDK_SRC_VELL_UI_THREAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vell/vell.h"

namespace vell {

using id_t = ::vell_id_t;

class VellUIThread {
 public:
  using Task = std::function<void()>;

  enum class CallbackThreadStart {
    kStarted,         // this call created the thread
    kAlreadyRunning,  // a callback thread existed; nothing changed
    kFailed,          // the thread could not be created (logged); nothing changed
  };

  // Creates the callback thread unless one runs (under the thread mutex).
  static CallbackThreadStart StartCallbackThread();
  // Appends `task` to the queue and wakes the callback thread. An empty task is ignored: an
  // empty function is the queue's stop marker, which only StopCallbackThread posts.
  static void PostCallback(Task task);
  // Runs every task queued so far, ends the callback thread and joins it; returns at once
  // when no callback thread exists.
  static void StopCallbackThread();
  // Whether a callback thread exists.
  static bool IsCallbackThreadRunning();

  // Whether the calling thread is inside a call into host code.
  static bool InHostCode();

  // Marks the calling thread as inside host code while it lives (nestable).
  class HostCodeScope {
   public:
    HostCodeScope();
    ~HostCodeScope();
    HostCodeScope(const HostCodeScope&) = delete;
    HostCodeScope& operator=(const HostCodeScope&) = delete;

   private:
    bool previous_;
  };

  // The 32-bit FNV-1a hash of `text` up to its first zero byte, each byte taken as signed.
  static uint32_t HashId(const std::string& text);
  // The id of `text` ("%08x" of its hash, zero fill); remembers `text` under the hash (a
  // later string with the same hash replaces the earlier one).
  static id_t MakeId(std::string text);
  // The string remembered for the id: the first up to 8 hexadecimal digits of `id` (never
  // read past a zero or past its 32 bytes); empty when never made, not hexadecimal, or null.
  static std::string LookupId(const char* id);
  // How many distinct hashes the registry holds.
  static size_t IdRegistrySize();

 private:
  static void CallbackThreadMain();
};

}  // namespace vell

#endif  // SDK_SRC_VELL_UI_THREAD_H_

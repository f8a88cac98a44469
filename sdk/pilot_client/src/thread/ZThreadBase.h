// The base of the poll threads: one worker that calls the kind's poll step, DoWork, in a
// loop with a pause of `interval` ms after each step. In mode 1 (on demand) the worker only
// polls while work is pending; in mode 0 it polls all the time. Pending work is a count of
// expected results that the facade adds and the poll steps consume.
//
//   auto thread = std::make_shared<pilot::ZQueryStateThread>(id, command_connection);
//   thread->Start();
//   thread->AddPending(task_count);  // wakes the worker at once
//   thread->Stop();
//
// Owned by std::shared_ptr (the registry, the facade). Start and Stop are called by one
// thread at a time and never from a worker of the same object; every other operation may be
// called from any thread. A derived class stops its workers in its own destructor, so no
// worker runs DoWork on a half-destroyed object.
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADBASE_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADBASE_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pilot {

class ZClient;

constexpr int32_t kThreadKindDocuments = 1;
constexpr int32_t kThreadKindCaptureState = 2;
constexpr int32_t kThreadKindCommand = 3;
constexpr int32_t kThreadKindLayout = 4;

constexpr int32_t kThreadModeFree = 0;
constexpr int32_t kThreadModeOnDemand = 1;

// "GetMultiDocuments", "QueryCaptureState", "QueryCommand", "GetLayout"; "Unknown" for any
// other kind.
std::string KindName(int32_t kind);

class ZThreadBase {
 public:
  ZThreadBase(int32_t kind,
              const std::string& name,
              std::shared_ptr<ZClient> client,
              int32_t mode,
              int32_t interval);
  ZThreadBase(const ZThreadBase&) = delete;
  ZThreadBase& operator=(const ZThreadBase&) = delete;
  virtual ~ZThreadBase();

  // Starts the worker unless one runs; clears the pending count. Throws std::system_error
  // when no thread can be created, and keeps no worker then.
  virtual void Start();
  // Makes the worker leave its loop and joins it; nothing when already stopped.
  virtual void Stop();
  // Mode 1 only: adds to the pending count.
  virtual void AddPending(int32_t count);
  // Mode 1 only: takes `count` off the pending count when that much is pending (otherwise
  // the count stays). Reaching 0 by consuming calls OnIdle once.
  virtual void ConsumePending(int32_t count);
  // Either mode: clears the pending count; calls OnIdle when something was pending.
  virtual void ResetPending();

  // Nothing when `mode` is the current mode. Switching to mode 0 with `clear_pending`
  // clears the pending count; otherwise the count is kept for a later switch back.
  void SetMode(int32_t mode, bool clear_pending);
  void SetSignal(bool value);
  // With `timeout_ms` of 0 or less, waits until the signal is set and returns true;
  // otherwise waits at most that long and returns whether it is set.
  bool WaitSignal(int32_t timeout_ms);

  // The lookup name (the control connection's id), not the system thread's name.
  const std::string& GetName() const { return name_; }
  int32_t GetKind() const { return kind_; }
  int32_t GetMode() const;
  int32_t GetPending() const;

 protected:
  // One poll step, called on a worker without the mutex held.
  virtual void DoWork();
  // The worker loop.
  virtual void Run();
  virtual void OnIdle();

  // The pause after a poll step; ends early only when the thread is stopped.
  void SleepInterval();
  bool IsStopped() const;

  const std::shared_ptr<ZClient>& client() const { return client_; }

  // Guards mode_, pending_ and stopped_; cv_ is notified on every change of them.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int32_t mode_;
  int32_t pending_ = 0;
  bool stopped_ = false;

 private:
  void StopWorker();

  const std::string name_;
  const int32_t kind_;
  const std::shared_ptr<ZClient> client_;
  const int32_t interval_;
  std::unique_ptr<std::thread> worker_;

  std::mutex signal_mutex_;
  std::condition_variable signal_cv_;
  bool signalled_ = false;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZTHREADBASE_H_

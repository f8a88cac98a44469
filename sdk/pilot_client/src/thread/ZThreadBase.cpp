/*
 * Runs a worker that waits on cv_ until it may poll, calls DoWork, pauses and starts again. The
 * mode, the pending count and the stop flag share mutex_; each change is made under it and then
 * announced, so a waiting worker looks at its condition again. The signal is separate, with its
 * own mutex and condition variable, and does not affect the poll loop.
 */
#include "thread/ZThreadBase.h"

#include <chrono>
#include <utility>

#include "platform/thread_name.h"

namespace pilot {

std::string KindName(int32_t kind) {
  switch (kind) {
    case kThreadKindDocuments:
      return "GetMultiDocuments";
    case kThreadKindCaptureState:
      return "QueryCaptureState";
    case kThreadKindCommand:
      return "QueryCommand";
    case kThreadKindLayout:
      return "GetLayout";
    default:
      return "Unknown";
  }
}

ZThreadBase::ZThreadBase(int32_t kind,
                         const std::string& name,
                         std::shared_ptr<ZClient> client,
                         int32_t mode,
                         int32_t interval)
    : mode_(mode), name_(name), kind_(kind), client_(std::move(client)), interval_(interval) {}

ZThreadBase::~ZThreadBase() {
  StopWorker();
}

void ZThreadBase::Start() {
  if (worker_)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
  }
  // Drops work added before Start, so AddPending has to come after it to count.
  ResetPending();
  worker_ = std::make_unique<std::thread>(&ZThreadBase::Run, this);
  vell::platform::SetThreadName(*worker_, "Thread::" + KindName(kind_));
}

void ZThreadBase::Stop() {
  StopWorker();
}

void ZThreadBase::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_)
      return;
    stopped_ = true;
  }
  // From here on mutex_ is free: the worker needs it to wake and see stopped_, so joining with it
  // held would deadlock. A second call, such as the base destructor's after a derived one, has
  // already returned above.
  cv_.notify_all();
  if (worker_ && worker_->joinable())
    worker_->join();
  worker_.reset();
}

void ZThreadBase::AddPending(int32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ != kThreadModeOnDemand)
      return;
    pending_ += count;
  }
  cv_.notify_all();
}

void ZThreadBase::ConsumePending(int32_t count) {
  bool consumed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ != kThreadModeOnDemand)
      return;
    // With 3 pending, taking 1 leaves 2 and the worker goes on; taking 2 more reaches 0 and calls
    // OnIdle. Taking 5 from 3 changes nothing, and taking 1 from 0 ends without OnIdle because
    // nothing was consumed.
    if (pending_ >= count) {
      pending_ -= count;
      consumed = true;
    }
    if (pending_ > 0) {
      cv_.notify_all();
      return;
    }
    pending_ = 0;
  }
  cv_.notify_all();
  // Called after the lock is released, so an override may use methods that lock mutex_.
  if (consumed)
    OnIdle();
}

void ZThreadBase::ResetPending() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ == 0)
      return;
    pending_ = 0;
  }
  cv_.notify_all();
  OnIdle();
}

void ZThreadBase::SetMode(int32_t mode, bool clear_pending) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == mode)
      return;
    mode_ = mode;
    if (mode == kThreadModeFree && clear_pending)
      pending_ = 0;
  }
  cv_.notify_all();
}

void ZThreadBase::SetSignal(bool value) {
  {
    std::lock_guard<std::mutex> lock(signal_mutex_);
    signalled_ = value;
  }
  signal_cv_.notify_all();
}

bool ZThreadBase::WaitSignal(int32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(signal_mutex_);
  if (timeout_ms <= 0) {
    signal_cv_.wait(lock, [this] { return signalled_; });
    return true;
  }
  // Waiting does not clear the signal; it stays set until SetSignal(false).
  signal_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; });
  return signalled_;
}

int32_t ZThreadBase::GetMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

int32_t ZThreadBase::GetPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

void ZThreadBase::DoWork() {}

void ZThreadBase::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopped_ || mode_ != kThreadModeOnDemand || pending_ != 0; });
      if (stopped_)
        return;
    }
    // Runs unlocked because a poll step may call GetMode or ResetPending, which lock the
    // non-recursive mutex_.
    DoWork();
    SleepInterval();
  }
}

void ZThreadBase::OnIdle() {}

void ZThreadBase::SleepInterval() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
  std::unique_lock<std::mutex> lock(mutex_);
  // Only stopped_ is tested, so an AddPending during the pause wakes the wait but does not shorten
  // it.
  cv_.wait_until(lock, until, [this] { return stopped_; });
}

bool ZThreadBase::IsStopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace pilot

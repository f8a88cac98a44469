/*
 * Holds the faults that control commands arm and that calls look up by exact method name, all
 * under one mutex. For delays, statuses, exceptions and raw replies, an entry in the map is the
 * switch itself, so removing it turns the fault off. Calls held up by a delay or hang sleep on one
 * condition variable, which Release, Reset and Shutdown signal.
 */
#include "fault_switches.h"

#include <algorithm>
#include <chrono>

namespace pilot_sim {

void FaultSwitches::Hang(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept apart from the named hangs, so it also covers methods never named before. No waiter needs
  // waking, since a new hang frees nobody.
  if (method == "*")
    hang_all_ = true;
  else
    hung_.insert(method);
}

void FaultSwitches::Release(const std::string& method) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == "*") {
      hang_all_ = false;
      hung_.clear();
    } else {
      // Ends only the hang set by name: while hang_all_ is on, the method stays blocked.
      hung_.erase(method);
    }
  }
  // Wakes all waiters, since each waits for its own method and must test its own condition again.
  changed_.notify_all();
}

void FaultSwitches::SetDelay(const std::string& method, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (delay_ms <= 0)
    delays_ms_.erase(method);
  else
    delays_ms_[method] = std::min(delay_ms, kMaxDelayMs);
}

void FaultSwitches::SetStatus(const std::string& method, int32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any value counts as an override, 0 included; only ClearStatus or Reset removes it.
  statuses_[method] = status;
}

void FaultSwitches::ClearStatus(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_.erase(method);
}

void FaultSwitches::SetException(const std::string& method, int32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  exceptions_[method] = error;
}

void FaultSwitches::ClearException(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  exceptions_.erase(method);
}

void FaultSwitches::SetLoginRefusal(LoginRefusal refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_refusal_ = refusal;
}

FaultSwitches::LoginRefusal FaultSwitches::login_refusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return login_refusal_;
}

void FaultSwitches::SetClientIdCheck(bool check) {
  std::lock_guard<std::mutex> lock(mutex_);
  client_id_check_ = check;
}

bool FaultSwitches::client_id_check() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_id_check_;
}

void FaultSwitches::Reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown_ is left out on purpose of this list: once set, it stays set and waits keep ending
    // at once.
    hang_all_ = false;
    hung_.clear();
    delays_ms_.clear();
    statuses_.clear();
    exceptions_.clear();
    login_refusal_ = LoginRefusal::kNone;
    client_id_check_ = false;
    raw_replies_.clear();
  }
  changed_.notify_all();
}

void FaultSwitches::SetRawReply(const std::string& method, RawReply::Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw_replies_[method] = kind;
}

void FaultSwitches::ClearRawReply(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw_replies_.erase(method);
}

bool FaultSwitches::TakeRawReply(const std::string& method, RawReply::Kind* kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = raw_replies_.find(method);
  if (found == raw_replies_.end())
    return false;
  *kind = found->second;
  // Found and removed under the same lock, so two calls arriving together cannot both get one
  // armed reply.
  raw_replies_.erase(found);
  return true;
}

void FaultSwitches::WaitBeforeAnswer(const std::string& method) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto delay = delays_ms_.find(method);
  if (delay != delays_ms_.end()) {
    // The delay is fixed when the call arrives; a later switch does not shorten it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay->second);
    // Only shutdown_ ends this wait early. The lock is released meanwhile and the map may change,
    // so the iterator is not used after this point.
    changed_.wait_until(lock, until, [this] { return shutdown_; });
  }
  // Tested after the delay, so a hang set while the call slept still catches it, and one released
  // by then does not.
  changed_.wait(lock, [this, &method] { return shutdown_ || !HungLocked(method); });
}

bool FaultSwitches::StatusOverride(const std::string& method, int32_t* status) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = statuses_.find(method);
  if (found == statuses_.end())
    return false;
  *status = found->second;
  return true;
}

bool FaultSwitches::ExceptionFor(const std::string& method, int32_t* error) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = exceptions_.find(method);
  if (found == exceptions_.end())
    return false;
  *error = found->second;
  return true;
}

void FaultSwitches::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
  }
  changed_.notify_all();
}

bool FaultSwitches::HungLocked(const std::string& method) const {
  return hang_all_ || hung_.count(method) != 0;
}

}  // namespace pilot_sim

// The run-time fault switches of the service: hangs (every method or one), delays, status
// overrides and service exceptions per method, the forced refusal of logins, the check of the
// library's caller information at login and the raw malformed reply armed for the next call
// of a method. The control commands set them; every call consults them before it is answered.
//
// Waits (hangs, delays) end early when Shutdown() is called, so a clean stop never waits
// for a hung call. Thread-safe: any thread may call anything.
#ifndef TOOLS_PILOT_SIM_FAULT_SWITCHES_H_
#define TOOLS_PILOT_SIM_FAULT_SWITCHES_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "raw_reply.h"

namespace pilot_sim {

class FaultSwitches {
 public:
  // What Login answers regardless of the credentials.
  enum class LoginRefusal { kNone, kCredentials, kVersion };

  // Longest delay a switch may set, so a typo cannot park a call for days.
  static constexpr int64_t kMaxDelayMs = 10 * 60 * 1000;

  FaultSwitches() = default;
  FaultSwitches(const FaultSwitches&) = delete;
  FaultSwitches& operator=(const FaultSwitches&) = delete;

  // `method` "*" hangs every method.
  void Hang(const std::string& method);
  // `method` "*" ends every hang.
  void Release(const std::string& method);

  // A delay of 0 or less removes the method's delay.
  void SetDelay(const std::string& method, int64_t delay_ms);
  void SetStatus(const std::string& method, int32_t status);
  void ClearStatus(const std::string& method);
  void SetException(const std::string& method, int32_t error);
  void ClearException(const std::string& method);
  void SetLoginRefusal(LoginRefusal refusal);
  LoginRefusal login_refusal() const;
  // While on, a Login whose client data is not exactly the library's caller information is
  // refused as for bad credentials. Off (any client data) at first and after Reset.
  void SetClientIdCheck(bool check);
  bool client_id_check() const;
  // The next call of `method` gets a malformed reply of `kind` (replacing one armed before).
  void SetRawReply(const std::string& method, RawReply::Kind kind);
  void ClearRawReply(const std::string& method);
  // The raw reply armed for `method`, disarming it.
  bool TakeRawReply(const std::string& method, RawReply::Kind* kind);

  // Back to no faults at all (hung calls are released).
  void Reset();

  // Called before a call is answered: sleeps the method's delay, then blocks while the
  // method (or every method) hangs. Both end at Shutdown().
  void WaitBeforeAnswer(const std::string& method);

  // The status override of `method`, when there is one.
  bool StatusOverride(const std::string& method, int32_t* status) const;
  // The exception error code to throw for `method`, when there is one.
  bool ExceptionFor(const std::string& method, int32_t* error) const;

  // Ends every wait now and for good.
  void Shutdown();

 private:
  bool HungLocked(const std::string& method) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shutdown_ = false;
  bool hang_all_ = false;
  std::set<std::string> hung_;
  std::map<std::string, int64_t> delays_ms_;
  std::map<std::string, int32_t> statuses_;
  std::map<std::string, int32_t> exceptions_;
  LoginRefusal login_refusal_ = LoginRefusal::kNone;
  bool client_id_check_ = false;
  std::map<std::string, RawReply::Kind> raw_replies_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_FAULT_SWITCHES_H_

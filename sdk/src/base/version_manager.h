// The library's identity towards the device service: its version as three integers, which
// the service uses to accept or refuse the library at login, and the caller information, the
// compact JSON text {"appName":"libVell","clientId":"<client id>"} sent with every login.
//
//   vell::VersionManager::Instance()->Init();               // once, at start-up
//   vell::VersionManager::Version v = vell::VersionManager::Instance()->GetVersion();
//   std::string caller = vell::VersionManager::Instance()->GetCallerInfo();
//
// A lazy singleton (Instance / InstanceIfExists), destroyed by the at-exit manager. Thread
// safety: every member may be called from any thread; the fields are read and written under
// one mutex (start-up fills them on the Qt main thread, the connection thread reads them).
#ifndef SDK_SRC_BASE_VERSION_MANAGER_H_
#define SDK_SRC_BASE_VERSION_MANAGER_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vell {

class VersionManager {
 public:
  struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
  };

  // The library's version.
  static constexpr char kVersionText[] = "0.9.1774";

  static VersionManager* Instance();
  static VersionManager* InstanceIfExists();

  VersionManager(const VersionManager&) = delete;
  VersionManager& operator=(const VersionManager&) = delete;
  ~VersionManager();

  // Fills in the version from kVersionText unless a valid one is stored (all parts at least
  // 0, not all 0), and the caller information unless it is set. A second call changes nothing.
  void Init();

  // 0.0.0 before Init.
  Version GetVersion() const;
  // Empty before Init.
  std::string GetCallerInfo() const;

  // "A.B.C": three decimal parts separated by dots; a trailing dot is allowed, an empty part
  // in between is not. Each part reads like std::stoi (leading blanks and a sign, up to the
  // first non-digit), but a part without digits or beyond int gives nothing instead of
  // throwing. Any other number of parts gives nothing.
  static std::optional<Version> ParseVersion(const std::string& text);

 private:
  VersionManager();

  mutable std::mutex mutex_;
  int32_t major_ = 0;
  int32_t minor_ = 0;
  int32_t patch_ = 0;
  std::string caller_info_;
};

}  // namespace vell

#endif  // SDK_SRC_BASE_VERSION_MANAGER_H_

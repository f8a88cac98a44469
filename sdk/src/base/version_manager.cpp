/*
 * Turns the version text built into the class and the caller's name and client id into stored
 * values that other threads can copy out. Init looks at the fields under the mutex, parses and
 * builds the JSON with the lock released, then locks again to store the results. The getters
 * return copies, so no caller holds a reference into guarded state.
 */
#include "base/version_manager.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "vell/client_id.h"

namespace vell {
namespace {

// One part as std::stoi reads it, without its exceptions.
std::optional<int32_t> ParsePart(const std::string& part) {
  const char* begin = part.c_str();
  char* end = nullptr;
  errno = 0;
  // strtol leaves `end` at `begin` when it finds no digits and reports overflow only through
  // errno, which it does not clear on success; hence the reset above. "1774" gives 1774, "7rc"
  // gives 7 and "rc" gives nothing.
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string BuildCallerInfo() {
  QJsonObject object;
  object.insert(QStringLiteral("appName"), QString::fromUtf8(kCallerAppName));
  object.insert(QStringLiteral("clientId"), QString::fromUtf8(kClientId));
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

VersionManager* VersionManager::Instance() {
  return LazyInstance<VersionManager>::Get([] { return new VersionManager(); });
}

VersionManager* VersionManager::InstanceIfExists() {
  return LazyInstance<VersionManager>::GetIfExists();
}

VersionManager::VersionManager() = default;
VersionManager::~VersionManager() = default;

void VersionManager::Init() {
  bool version_valid;
  bool caller_info_set;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The initial 0, 0, 0 counts as not valid, so the first Init parses; 0, 9, 1774 then passes,
    // because one part above 0 is enough.
    version_valid =
        major_ >= 0 && minor_ >= 0 && patch_ >= 0 && (major_ != 0 || minor_ != 0 || patch_ != 0);
    caller_info_set = !caller_info_.empty();
  }
  if (!version_valid) {
    if (const std::optional<Version> version = ParseVersion(kVersionText)) {
      std::lock_guard<std::mutex> lock(mutex_);
      major_ = version->major;
      minor_ = version->minor;
      patch_ = version->patch;
    } else {
      LOG(ERROR) << "Parse current version failed";
    }
  }
  if (!caller_info_set) {
    const std::string caller_info = BuildCallerInfo();
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked at again because the lock was released while the text was built: a value stored in
    // between stays.
    if (caller_info_.empty())
      caller_info_ = caller_info;
  }
}

VersionManager::Version VersionManager::GetVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {major_, minor_, patch_};
}

std::string VersionManager::GetCallerInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caller_info_;
}

std::optional<VersionManager::Version> VersionManager::ParseVersion(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : text) {
    if (c == '.') {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // An empty last part is dropped, so "1.2.3." still has three parts, while "1.2." has two and is
  // refused. "1..3" has three, but its empty middle part fails in ParsePart.
  if (!current.empty())
    parts.push_back(current);
  if (parts.size() != 3)
    return std::nullopt;
  const std::optional<int32_t> major = ParsePart(parts[0]);
  const std::optional<int32_t> minor = ParsePart(parts[1]);
  const std::optional<int32_t> patch = ParsePart(parts[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  return Version{*major, *minor, *patch};
}

}  // namespace vell

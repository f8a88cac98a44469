/*
 * Files each task id under the UI model's current test id and tracks which ids still wait for
 * their document. CreateTaskID and RegisterTaskID both end in FileLocked, which appends to two
 * maps; a received document later erases its id from the pending map alone, so the other map keeps
 * the full record. Public operations take the mutex and leave the map work to the helpers ending
 * in Locked, which expect it held.
 */
#include "view/base/capture_task_id_manager.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "application.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/model_meta_types.h"
#include "view/base/ui_model.h"

namespace vell {
namespace {

// The show-document-debug switch, read at every call: the application object's (its option,
// or its environment variable reading as the decimal integer 1); without an application
// object the variable alone.
bool IsShowDocumentDebugEnabled() {
  if (const Application* application = Application::Instance())
    return application->IsShowDocumentDebugEnabled();
  const char* value = std::getenv(Application::kShowDocumentDebugVariable);
  // atoi stops at the first character that is no digit, so "1x" also turns the switch on, while
  // "true" reads as 0.
  return value && std::atoi(value) == 1;
}

}  // namespace

CaptureTaskIDManager* CaptureTaskIDManager::Instance() {
  // The lambda sits inside a member function, which lets it call the private constructor.
  return LazyInstance<CaptureTaskIDManager>::Get([] { return new CaptureTaskIDManager(); });
}

CaptureTaskIDManager* CaptureTaskIDManager::InstanceIfExists() {
  return LazyInstance<CaptureTaskIDManager>::GetIfExists();
}

CaptureTaskIDManager::CaptureTaskIDManager() {
  // Queued signals carry their arguments by meta type, so the types are registered before the
  // connect below.
  RegisterMetaTypes();
  RegisterModelMetaTypes();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "CaptureTaskIDManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  // With the default connection type the slot runs on this object's thread, queued when the signal
  // comes from another one.
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &CaptureTaskIDManager::OnDocumentReceived);
}

CaptureTaskIDManager::~CaptureTaskIDManager() = default;

bool CaptureTaskIDManager::Initialize() {
  return true;
}

void CaptureTaskIDManager::Uninitialize() {}

std::string CaptureTaskIDManager::CreateTaskID() {
  std::lock_guard<std::mutex> lock(mutex_);
  UIModel* model = UIModel::Instance();
  const uint32_t test_id = model->GetTestId();
  const int32_t sheet_index = model->GetSheetIndex();
  QString id = QUuid::createUuid().toString();
  // toString gives 38 characters, "{8-4-4-4-12}"; without four hyphens and two braces 32 remain.
  id.remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
  if (IsShowDocumentDebugEnabled()) {
    id += QLatin1Char('#');
    // Sheet index 0 and test id 12 give "#1-12 ", then the time. The suffix is part of the id, so
    // lookups need the whole string.
    id += QStringLiteral("%1-%2 ").arg(sheet_index + 1).arg(test_id);
    id += QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
  }
  const std::string task_id = id.toStdString();
  // The mutex is already held and not recursive, so calling RegisterTaskID here would deadlock.
  FileLocked(task_id);
  return task_id;
}

bool CaptureTaskIDManager::RegisterTaskID(const std::string& task_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  FileLocked(task_id);
  return true;
}

uint32_t CaptureTaskIDManager::GetTestUid(const std::string& task_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GetTestUidLocked(task_id);
}

std::vector<std::string> CaptureTaskIDManager::GetTaskIDs(uint32_t test_uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = all_task_ids_.find(test_uid);
  // Returns a copy, which the caller can read after the lock is gone.
  return found == all_task_ids_.end() ? std::vector<std::string>() : found->second;
}

std::vector<std::string> CaptureTaskIDManager::GetPendingTaskIDs(uint32_t test_uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = pending_task_ids_.find(test_uid);
  return found == pending_task_ids_.end() ? std::vector<std::string>() : found->second;
}

// Both maps change under one lock, so a pending id can also be found in all_task_ids_.
void CaptureTaskIDManager::FileLocked(const std::string& task_id) {
  const uint32_t test_id = UIModel::Instance()->GetTestId();
  pending_task_ids_[test_id].push_back(task_id);
  all_task_ids_[test_id].push_back(task_id);
}

// The map is ordered by test uid, so an id filed under 7 and 3 yields 3. An id filed under test id
// 0 gives the same result as one never filed.
uint32_t CaptureTaskIDManager::GetTestUidLocked(const std::string& task_id) const {
  for (const auto& entry : all_task_ids_) {
    if (std::find(entry.second.begin(), entry.second.end(), task_id) != entry.second.end())
      return entry.first;
  }
  return 0;
}

void CaptureTaskIDManager::OnDocumentReceived(std::shared_ptr<vell::Document> document) {
  if (!document)
    return;
  const std::string& task_id = document->task_id;
  uint32_t test_uid = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    test_uid = GetTestUidLocked(task_id);
  }
  if (test_uid == std::numeric_limits<uint32_t>::max())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = pending_task_ids_.find(test_uid);
    if (found == pending_task_ids_.end())
      return;
    // Only one occurrence goes: pending a, b, a becomes b, a. An id that was never filed ends here
    // or at the lookup above, without a signal.
    auto position = std::find(found->second.begin(), found->second.end(), task_id);
    if (position == found->second.end())
      return;
    found->second.erase(position);
  }
  // Emitted outside the lock, so a directly connected receiver can call back into this object, and
  // finds the id already removed.
  emit CaptureDocumentRemoved(task_id);
}

}  // namespace vell

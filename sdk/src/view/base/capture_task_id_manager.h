// The task ids of capture requests: ids made by the library when the host gives none, and
// every id filed under the test uid of the capture sheet current when it was filed, with the
// ids per test uid whose document has not arrived yet.
//
//   vell::CaptureTaskIDManager* ids = vell::CaptureTaskIDManager::Instance();  // main thread
//   std::string task_id = ids->CreateTaskID();        // filed under the current test id
//   ids->RegisterTaskID(host_task_id);
//   uint32_t test_uid = ids->GetTestUid(task_id);     // 0 when never filed
//
// A received document (the intake's ReceivedDocument, queued onto the main thread) removes
// the first pending occurrence of its task id and emits CaptureDocumentRemoved.
//
// Ownership and threads: a lazy singleton (Instance), a QObject created on and living on the
// application's thread, destroyed by the at-exit manager. The operations take the lock for
// their whole run and may be called from any thread; the signal is emitted after the lock is
// released.
#ifndef SDK_SRC_VIEW_BASE_CAPTURE_TASK_ID_MANAGER_H_
#define SDK_SRC_VIEW_BASE_CAPTURE_TASK_ID_MANAGER_H_

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "view/base/document/document.h"
namespace vell {

template <typename T>
class LazyInstance;

class CaptureTaskIDManager : public QObject {
  Q_OBJECT

 public:
  static CaptureTaskIDManager* Instance();
  static CaptureTaskIDManager* InstanceIfExists();

  CaptureTaskIDManager(const CaptureTaskIDManager&) = delete;
  CaptureTaskIDManager& operator=(const CaptureTaskIDManager&) = delete;

  // Called by the view controller; Initialize returns true, Uninitialize does nothing.
  bool Initialize();
  void Uninitialize();

  // A new id (32 lower-case hex digits, with the debug suffix "#<sheet+1>-<test id> hh:mm:ss.zzz"
  // while the show-document-debug switch is on), filed under the UI model's current test id.
  std::string CreateTaskID();
  // Files a host-supplied id unchanged (duplicates included); returns true.
  bool RegisterTaskID(const std::string& task_id);
  // The lowest test uid under which `task_id` was filed, or 0.
  uint32_t GetTestUid(const std::string& task_id);

  // Every id filed under `test_uid`, in filing order (never shrinks).
  std::vector<std::string> GetTaskIDs(uint32_t test_uid);
  // The ids of `test_uid` whose document has not arrived yet.
  std::vector<std::string> GetPendingTaskIDs(uint32_t test_uid);

 signals:
  void CaptureDocumentRemoved(std::string task_id);

 private slots:
  void OnDocumentReceived(std::shared_ptr<vell::Document> document);

 private:
  friend class LazyInstance<CaptureTaskIDManager>;

  CaptureTaskIDManager();
  ~CaptureTaskIDManager() override;

  // Under the lock.
  void FileLocked(const std::string& task_id);
  uint32_t GetTestUidLocked(const std::string& task_id) const;

  std::mutex mutex_;
  std::map<uint32_t, std::vector<std::string>> all_task_ids_;
  std::map<uint32_t, std::vector<std::string>> pending_task_ids_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_CAPTURE_TASK_ID_MANAGER_H_

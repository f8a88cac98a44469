// The life of a capture once its task list is built: sends the tasks to the device service on
// the request worker of type 1, keeps per capture the task list and which documents arrived,
// keeps per capture a status record for every seat, follows the service's capture-status
// reports and the received documents, reports a capture finished when every task has its
// document, stops the current capture on request, and ends a capture that a service restart
// cut off (every task received or finished without a document).
//
//   vell::CaptureDocumentManager* manager = vell::CaptureDocumentManager::Instance();
//   manager->Start();                                            // view controller
//   auto token = manager->RequestCaptureDocumentTasks(id, tasks, CAPTURE_TYPE_MULTI, test_uid);
//   token->Wait();                                               // Qt main thread blocks
//   manager->StopCaptureDocumentTasks();                         // not waited for
//
// Ownership and threads: a lazy singleton (Instance), a QObject created on and living on the
// application's thread, destroyed by the at-exit manager. Start, Stop, the handlers, the
// queries and the main-thread StopCaptureDocumentTasks run on the main thread;
// DoCaptureDocumentTasks and the worker stop run on the request worker. The lock guards the
// task records and the current capture id; the status records are main-thread only. Every
// signal is emitted with no lock held.
#ifndef SDK_SRC_VIEW_BASE_CAPTURE_DOCUMENT_MANAGER_H_
#define SDK_SRC_VIEW_BASE_CAPTURE_DOCUMENT_MANAGER_H_

#include <QMetaObject>
#include <QObject>
#include <QPolygonF>
#include <QRectF>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pilot_types.h"
#include "view/base/capture_type.h"
#include "view/base/document/document.h"
#include "view/base/request_manager.h"

namespace vell {

template <typename T>
class LazyInstance;

// The geometry attached to a capture task, shared between the task's copies.
struct UserData {
  QRectF rect;
  QPolygonF polygon;
};

class CaptureDocumentManager : public QObject {
  Q_OBJECT

 public:
  // One seat's capture order.
  struct CaptureDocumentTask {
    std::string item_id;
    std::string task_id;
    bool split_document = false;
    std::shared_ptr<UserData> user_data;
    int32_t received = 0;  // 1 once the seat's document of this task arrived
  };
  using CaptureDocumentTasks = std::vector<CaptureDocumentTask>;

  // The task record of one accepted capture.
  struct CaptureDocumentData {
    CaptureDocumentTasks tasks;
    bool finished = false;
    CaptureType capture_type = CAPTURE_TYPE_UNSET;
    uint32_t test_uid = 0;
  };

  // The status of one seat in one capture.
  struct CaptureStatusData {
    int32_t queue_index = -1;
    int32_t status = 0;
    std::string item_id;
    std::string task_id;
    std::string capture_id;
    std::string device_id;
    QRectF rect;
    QPolygonF polygon;
    double offset_x = 0.0;  // written by the capture status view
    double offset_y = 0.0;
    int32_t angle = 0;
    bool changed = false;
    uint32_t test_uid = 0;
    int64_t start_time = 0;
  };

  // The status of one capture.
  struct CaptureStatus {
    CaptureType capture_type = CAPTURE_TYPE_UNSET;
    std::string capture_id;
    uint32_t test_uid = 0;
    std::vector<std::shared_ptr<CaptureStatusData>> items;
    int64_t start_time = 0;  // local seconds since 1970 times 1000
    bool finished = false;
  };

  static CaptureDocumentManager* Instance();
  static CaptureDocumentManager* InstanceIfExists();

  CaptureDocumentManager(const CaptureDocumentManager&) = delete;
  CaptureDocumentManager& operator=(const CaptureDocumentManager&) = delete;

  // Connects the facade's sigDocStatus and the manager's own signals; returns true. Stop
  // removes exactly those connections.
  bool Start();
  void Stop();

  // Posts the capture to the request worker of type 1; the token's result is the send's.
  RequestManager::TokenPtr RequestCaptureDocumentTasks(const std::string& capture_id,
                                                       const CaptureDocumentTasks& tasks,
                                                       CaptureType capture_type,
                                                       uint32_t test_uid);
  // Posts a stop of the current capture to the request worker; does not wait. True when the
  // request was posted.
  bool StopCaptureDocumentTasks();

  // Request worker.
  bool DoCaptureDocumentTasks(const std::string& capture_id,
                              const CaptureDocumentTasks& tasks,
                              CaptureType capture_type,
                              uint32_t test_uid);
  bool StopCaptureDocumentTasks(const std::string& capture_id);

  // Queries (main thread).
  std::shared_ptr<CaptureStatus> GetCaptureStatus(const std::string& capture_id);
  std::vector<std::shared_ptr<CaptureStatus>> GetCaptureStatuses(uint32_t test_uid);
  std::vector<std::shared_ptr<CaptureStatusData>> GetCaptureStatusDatas(const std::string& item_id,
                                                                        uint32_t test_uid);
  std::string GetCurrentCaptureId();
  // A copy of the capture's task record, or empty.
  std::shared_ptr<CaptureDocumentData> GetCaptureDocumentData(const std::string& capture_id);

  // "\n[1]: item id: A task id: T\n[2]: ..." for log lines.
  static std::string TaskListText(const CaptureDocumentTasks& tasks);

 signals:
  void CaptureDocumentTasksStatusChanged(
      std::string capture_id,
      std::shared_ptr<vell::CaptureDocumentManager::CaptureStatus> capture_status);
  void CaptureDocumentTasksStarted(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  void CaptureDocumentTasksFailed(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  void CaptureDocumentTasksFinished(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  void CaptureDocumentTasksStopped(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);

 public slots:
  void OnDocStatus(std::vector<pilot::CaptureStatusData> statuses);
  void OnDocumentReceived(std::shared_ptr<vell::Document> document);

 private slots:
  void OnCaptureTasksStarted(std::string capture_id,
                             std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> tasks,
                             vell::CaptureType capture_type,
                             uint32_t test_uid);
  void OnCaptureTasksFinished(std::string capture_id,
                              std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> tasks,
                              vell::CaptureType capture_type,
                              uint32_t test_uid);
  void OnCaptureTasksEnded(std::string capture_id,
                           std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> tasks,
                           vell::CaptureType capture_type,
                           uint32_t test_uid);

 private:
  friend class LazyInstance<CaptureDocumentManager>;

  CaptureDocumentManager();
  ~CaptureDocumentManager() override;

  // Posts the end of a capture cut off by a service restart once every task of its unfinished
  // record is received or finished without a document (with at least one of the latter).
  void CheckCutCapture(const std::string& capture_id);
  // Request worker: removes the record if it is still there and unfinished, then announces it.
  bool EndCutCapture(const std::string& capture_id);

  std::mutex mutex_;
  std::string current_capture_id_;
  std::map<std::string, std::shared_ptr<CaptureDocumentData>> task_records_;
  std::map<std::string, std::shared_ptr<CaptureStatus>> status_records_;
  std::vector<QMetaObject::Connection> start_connections_;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::CaptureDocumentManager::CaptureDocumentTask)
Q_DECLARE_METATYPE(std::shared_ptr<vell::CaptureDocumentManager::CaptureStatus>)
Q_DECLARE_METATYPE(std::shared_ptr<vell::CaptureDocumentManager::CaptureStatusData>)

#endif  // SDK_SRC_VIEW_BASE_CAPTURE_DOCUMENT_MANAGER_H_

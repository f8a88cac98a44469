/*
 * Runs document captures for the views and waits for their outcome. DoCaptureAll and
 * DoMultiCapture refuse any thread but the application's, settle the list of items and meet in
 * DoCapture. That makes one task per item, hands all of them to CaptureDocumentManager in one
 * request and blocks on the returned token.
 */
#include "view/base/z_ui_data_manager.h"

#include <QCoreApplication>
#include <QThread>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "view/base/call_with_time_out.h"
#include "view/base/capture_task_id_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/request_manager.h"

namespace vell {
namespace {

// Without an application object there is no main thread to keep to.
bool OnApplicationThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace

ZUIDataManager* ZUIDataManager::Instance() {
  return LazyInstance<ZUIDataManager>::Get([] { return new ZUIDataManager(); });
}

ZUIDataManager* ZUIDataManager::InstanceIfExists() {
  return LazyInstance<ZUIDataManager>::GetIfExists();
}

ZUIDataManager::ZUIDataManager() {
  // Without an application object nothing is checked, in line with OnApplicationThread().
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "ZUIDataManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
}

ZUIDataManager::~ZUIDataManager() = default;

bool ZUIDataManager::Start() {
  return true;
}

void ZUIDataManager::Stop() {}

bool ZUIDataManager::DoCaptureAll(const std::string& capture_id,
                                  uint32_t test_uid,
                                  const UserDataBinder& binder,
                                  const TaskIdSource& task_ids,
                                  bool split_document) {
  if (!OnApplicationThread()) {
    LOG(ERROR) << "DoCaptureAll must be called in main thread";
    return false;
  }
  std::vector<std::string> item_ids;
  for (const Item& item : ItemLayoutManager::Instance()->GetItems()) {
    // Of the items A (present), B (absent) and C (present), the list gets A and C in layout order.
    // With none present the empty list is still passed on.
    if (item.present)
      item_ids.push_back(item.id);
  }
  return DoCapture(capture_id, test_uid, item_ids, CAPTURE_TYPE_ALL, binder, task_ids,
                   split_document);
}

bool ZUIDataManager::DoMultiCapture(const std::string& capture_id,
                                    uint32_t test_uid,
                                    const std::vector<std::string>& item_ids,
                                    const UserDataBinder& binder,
                                    const TaskIdSource& task_ids,
                                    bool split_document) {
  if (!OnApplicationThread()) {
    LOG(ERROR) << "DoMultiCapture must be called in main thread";
    return false;
  }
  // The list goes through as given: absent items and duplicates are not filtered, and each entry
  // becomes a task of its own.
  return DoCapture(capture_id, test_uid, item_ids, CAPTURE_TYPE_MULTI, binder, task_ids,
                   split_document);
}

bool ZUIDataManager::DoCapture(const std::string& capture_id,
                               uint32_t test_uid,
                               const std::vector<std::string>& item_ids,
                               CaptureType capture_type,
                               const UserDataBinder& binder,
                               const TaskIdSource& task_ids,
                               bool split_document) {
  CaptureTaskIDManager* ids = CaptureTaskIDManager::Instance();
  CaptureDocumentManager::CaptureDocumentTasks tasks;
  tasks.reserve(item_ids.size());
  // One seat after another: the host is never asked for two seats at once.
  for (const std::string& item_id : item_ids) {
    std::string task_id;
    // The source is optional; without one task_id stays empty and an id is made below.
    if (task_ids) {
      // The lambda holds copies, so it does not depend on this iteration's variables should it run
      // on after the iteration has ended.
      auto ask = CallWithTimeOut<std::string>(
          [task_ids, capture_id, item_id] { return task_ids(capture_id, item_id); },
          kTaskIdTimeOutMs);
      task_id = ask();
    }
    // An empty answer counts as no answer, so a task always takes this path to an id of our own or
    // has the host's id registered with the same manager.
    if (task_id.empty())
      task_id = ids->CreateTaskID();
    else
      ids->RegisterTaskID(task_id);

    CaptureDocumentTask task;
    task.item_id = item_id;
    task.task_id = task_id;
    task.split_document = split_document;
    task.received = 0;
    // Called once both ids are set, so the binder can use them, and before push_back moves the
    // task away.
    if (binder)
      binder(task, capture_type, test_uid);
    tasks.push_back(std::move(task));
  }

  RequestManager::TokenPtr token = CaptureDocumentManager::Instance()->RequestCaptureDocumentTasks(
      capture_id, tasks, capture_type, test_uid);
  // Without a token there is nothing to wait for. Only this failure is logged here; a capture that
  // ran and failed shows just in the false result.
  if (!token) {
    LOG(ERROR) << "Failed to request capture document tasks for capture_id: " << capture_id;
    return false;
  }
  // Holds the calling thread, normally the application's own, until the wait ends; the result is
  // read only after that.
  token->Wait();
  return token->result();
}

// Takes no capture id, so the choice of tasks to stop lies with CaptureDocumentManager.
bool ZUIDataManager::StopCapture() {
  return CaptureDocumentManager::Instance()->StopCaptureDocumentTasks();
}

}  // namespace vell

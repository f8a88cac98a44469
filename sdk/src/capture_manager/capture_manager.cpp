/*
 * Numbers capture sheets, announces them and passes capture requests on to ZUIDataManager. Both
 * capture calls go through BeginCapture, which opens the sheet, checks the connection and draws
 * the capture id, in that order; the request is then made with the binder, which calls back into
 * this object for the geometry of a task's seat. The sheet counter and the sheet map are the
 * shared state, and a failure at a later step rolls neither of them back.
 */
#include "capture_manager/capture_manager.h"

#include <QCoreApplication>
#include <QThread>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "view/base/capture_id_generator.h"
#include "view/base/item_layout_manager.h"

namespace vell {

CaptureManager* CaptureManager::Instance() {
  return LazyInstance<CaptureManager>::Get([] { return new CaptureManager(); });
}

CaptureManager* CaptureManager::InstanceIfExists() {
  return LazyInstance<CaptureManager>::GetIfExists();
}

CaptureManager::CaptureManager() {
  // The sheet signals reach their receivers directly only when this object and they share the
  // application's thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "CaptureManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
}

CaptureManager::~CaptureManager() = default;

std::shared_ptr<const CaptureManager::SheetData> CaptureManager::GetSheetData(
    uint32_t sheet_index) const {
  // Uses find, so asking for an unknown index does not add an empty entry to the map.
  auto found = sheets_.find(sheet_index);
  return found == sheets_.end() ? nullptr : found->second;
}

void CaptureManager::NewSheet(int32_t sheet_index, uint32_t test_uid) {
  auto sheet = std::make_shared<SheetData>();
  sheet->test_uid = test_uid;
  sheet->sheet_index = sheet_index;
  // Filed before the signals go out, so a receiver that looks the new index up from its slot finds
  // the sheet.
  sheets_.emplace(static_cast<uint32_t>(sheet_index), std::move(sheet));
  emit SheetCreated(sheet_index, test_uid);
  emit SheetIndexChanged(sheet_index, test_uid);
}

bool CaptureManager::BeginCapture(uint32_t* test_uid, std::string* capture_id) {
  // Counted up before the checks, so a request that fails still uses up its number: if the first
  // one fails, the next opens sheet 2.
  ++sheet_count_;
  NewSheet(static_cast<int32_t>(sheet_count_), sheet_count_);
  std::shared_ptr<const SheetData> sheet = GetSheetData(sheet_count_);
  if (!sheet) {
    LOG(ERROR) << "failed to get current sheet data";
    return false;
  }
  // Comes before the id is drawn: without a connection no capture id is used up and both outputs
  // stay as the caller set them.
  if (!ZUIDataManager::Instance()->connected) {
    LOG(ERROR) << "Failed to capture document all with no connection build yet";
    return false;
  }
  *test_uid = sheet->test_uid;
  *capture_id = CaptureIDGenerator::Instance()->Generate();
  return true;
}

ZUIDataManager::UserDataBinder CaptureManager::Binder() {
  // The binder holds a plain `this`, so it must not be called after the manager is destroyed.
  return
      [this](CaptureDocumentManager::CaptureDocumentTask& task, CaptureType capture_type,
             uint32_t test_uid) { OnCaptureDocumentTaskSetUserData(task, capture_type, test_uid); };
}

bool CaptureManager::CaptureDocuments(const TaskIdSource& task_ids, bool split_document) {
  uint32_t test_uid = 0;
  std::string capture_id;
  if (!BeginCapture(&test_uid, &capture_id))
    return false;
  if (!ZUIDataManager::Instance()->DoCaptureAll(capture_id, test_uid, Binder(), task_ids,
                                                split_document)) {
    LOG(ERROR) << "Failed to request capture document";
    return false;
  }
  return true;
}

bool CaptureManager::CaptureItems(const std::vector<std::string>& item_ids,
                                  const TaskIdSource& task_ids,
                                  bool split_document) {
  uint32_t test_uid = 0;
  std::string capture_id;
  if (!BeginCapture(&test_uid, &capture_id))
    return false;
  if (!ZUIDataManager::Instance()->DoMultiCapture(capture_id, test_uid, item_ids, Binder(),
                                                  task_ids, split_document)) {
    LOG(ERROR) << "Failed to request capture document";
    return false;
  }
  return true;
}

bool CaptureManager::StopCapture() {
  return ZUIDataManager::Instance()->StopCapture();
}

void CaptureManager::OnCaptureDocumentTaskSetUserData(
    CaptureDocumentManager::CaptureDocumentTask& task,
    CaptureType /*capture_type*/,
    uint32_t /*test_uid*/) {
  // A new object for each call, so two tasks for the same seat do not share their geometry, and a
  // holder of an earlier one keeps its values.
  auto user_data = std::make_shared<UserData>();
  user_data->rect = GetItemRect(task.item_id);
  user_data->polygon = GetItemPolygon(task.item_id);
  task.user_data = std::move(user_data);
}

}  // namespace vell

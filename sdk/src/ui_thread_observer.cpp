#include "ui_thread_observer.h"

#include <QCoreApplication>

#include <utility>

#include "base/logging.h"
#include "capture_manager/capture_manager.h"
#include "host_event_tasks.h"
#include "vell_ui_thread.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/device/device_manager.h"

namespace vell {

UIThreadObserver::UIThreadObserver() {
  // Automatic connections: the observer lives on the Qt main thread, so signals from the
  // model's threads (layout thread, request worker, document poll thread) arrive queued.
  connect(CaptureDocumentManager::Instance(), &CaptureDocumentManager::CaptureDocumentTasksStarted,
          this, &UIThreadObserver::OnCaptureDocumentTasksStarted);
  connect(DeviceManager::Instance(), &DeviceManager::ReceivedDevices, this,
          &UIThreadObserver::OnDeviceEnumerated);
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &UIThreadObserver::OnReceivedDocument);
  connect(ItemLayoutManager::Instance(), &ItemLayoutManager::Layouted, this,
          &UIThreadObserver::OnLayouted);
}

UIThreadObserver::~UIThreadObserver() {
  // At process exit the managers may be gone already: only those that still exist are
  // reached, and none is created.
  if (CaptureDocumentManager* manager = CaptureDocumentManager::InstanceIfExists()) {
    disconnect(manager, &CaptureDocumentManager::CaptureDocumentTasksStarted, this,
               &UIThreadObserver::OnCaptureDocumentTasksStarted);
  }
  if (DeviceManager* manager = DeviceManager::InstanceIfExists())
    disconnect(manager, &DeviceManager::ReceivedDevices, this,
               &UIThreadObserver::OnDeviceEnumerated);
  if (DocumentDataCenter* center = DocumentDataCenter::InstanceIfExists())
    disconnect(center, &DocumentDataCenter::ReceivedDocument, this,
               &UIThreadObserver::OnReceivedDocument);
  if (ItemLayoutManager* manager = ItemLayoutManager::InstanceIfExists())
    disconnect(manager, &ItemLayoutManager::Layouted, this, &UIThreadObserver::OnLayouted);
}

void UIThreadObserver::ConnectApplication(QCoreApplication* application) {
  if (!application)
    return;
  // Direct: the application object and the observer live on the same (Qt main) thread, and
  // the teardown must run while the application is being destroyed, not later.
  connect(application, &QObject::destroyed, this, &UIThreadObserver::OnApplicationDestroyed,
          Qt::DirectConnection);
}

void UIThreadObserver::OnApplicationDestroyed() {
  LOG(INFO) << "application object destroyed, tearing the library's UI down";
  VellUIThread* host = VellUIThread::Instance();
  host->DestroyUI();
  host->SetRunning(false);
}

void UIThreadObserver::OnDeviceEnumerated(std::vector<Device> devices) {
  const vell_config config = VellUIThread::Instance()->GetConfig();
  PostDeviceTask(config.device_callback, config.user, std::move(devices));
}

void UIThreadObserver::OnLayouted(pilot::LayoutParam /*layout_param*/,
                                  pilot::Layout /*layout*/,
                                  QList<Item> items) {
  const vell_config config = VellUIThread::Instance()->GetConfig();
  PostLayoutTask(config.layout_callback, config.user, std::move(items));
}

void UIThreadObserver::OnCaptureDocumentTasksStarted(
    std::string capture_id,
    std::vector<CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
    CaptureType /*capture_type*/,
    uint32_t /*test_uid*/) {
  const vell_config config = VellUIThread::Instance()->GetConfig();
  PostCaptureTasksTask(config.capture_tasks_callback, config.user, std::move(capture_id),
                       std::move(capture_tasks));
}

void UIThreadObserver::OnReceivedDocument(std::shared_ptr<Document> document) {
  const vell_config config = VellUIThread::Instance()->GetConfig();
  // config.image_format is not looked at: whatever the host asked for, every image it gets
  // holds the encoded bytes (format 2).
  PostDocumentTask(config.document_callback, config.user, document);
}

void UIThreadObserver::OnCaptureItemsDocument(std::vector<std::string> item_ids) {
  VellUIThread* host = VellUIThread::Instance();
  CaptureManager::Instance()->CaptureItems(item_ids, &VellUIThread::RequestTaskId,
                                           host->split_document());
}

}  // namespace vell

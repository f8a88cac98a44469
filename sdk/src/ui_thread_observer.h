// UIThreadObserver: the Qt-side host's listener on the Qt main thread. It turns events of the
// Qt side into work of the process-wide host object:
//   - when the process's QCoreApplication is destroyed (in mode 1 the host destroys its own),
//     it tears the Qt side down (state 0 reported, view controller and application object
//     gone) and drops the running flag;
//   - the classroom model's device lists, layouts, accepted capture requests and documents
//     become host callbacks: each handler reads its callback and `user` from the stored
//     configuration block when the signal arrives (a null callback: nothing happens) and
//     posts a task to the callback thread (host_event_tasks.h).
//
//   auto observer = std::make_shared<vell::UIThreadObserver>();  // creates the four managers
//   observer->ConnectApplication(QCoreApplication::instance());
//
// The model's four signals are connected automatically: emitted on another thread, they are
// queued, so every handler runs on the Qt main thread. The destructor removes those
// connections from the managers that still exist and creates none.
//
// Ownership: held by VellUIThread from the start-up until the teardown (or process exit).
// Created, connected and destroyed on the Qt main thread; its slots run there.
#ifndef SDK_SRC_UI_THREAD_OBSERVER_H_
#define SDK_SRC_UI_THREAD_OBSERVER_H_

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pilot_types.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"
#include "view/base/document/document.h"
#include "view/base/item.h"
#include "view/device/device.h"

class QCoreApplication;

namespace vell {

class UIThreadObserver : public QObject {
  Q_OBJECT

 public:
  UIThreadObserver();
  ~UIThreadObserver() override;

  UIThreadObserver(const UIThreadObserver&) = delete;
  UIThreadObserver& operator=(const UIThreadObserver&) = delete;

  // Links the application's destroyed signal to OnApplicationDestroyed; null does nothing.
  void ConnectApplication(QCoreApplication* application);

 public slots:
  // DestroyUI, then the running flag cleared.
  void OnApplicationDestroyed();

  // The device manager's ReceivedDevices: the device callback with the list.
  void OnDeviceEnumerated(std::vector<vell::Device> devices);
  // The seat layout's Layouted: the layout callback with the items' ids.
  void OnLayouted(pilot::LayoutParam layout_param, pilot::Layout layout, QList<vell::Item> items);
  // The capture-document manager's CaptureDocumentTasksStarted: the capture-tasks callback.
  void OnCaptureDocumentTasksStarted(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  // The intake's ReceivedDocument: the document callback with the document's records.
  void OnReceivedDocument(std::shared_ptr<vell::Document> document);
  // The patrol lesson frame's CaptureItemsDocument (the teacher's "scan"): a capture of those
  // items with the host's task ids and the split flag of the last capture export (0 before
  // any); the result is not reported to the host.
  void OnCaptureItemsDocument(std::vector<std::string> item_ids);
};

}  // namespace vell

#endif  // SDK_SRC_UI_THREAD_OBSERVER_H_

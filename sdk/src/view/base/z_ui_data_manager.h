// The gate every capture request of the classroom model passes on its way from the capture
// sheets to the capture-document manager: builds one task per seat, gives each a task id (the
// host's, when its task-id source answers within 1000 ms, else one the library makes), lets the
// sheets' binder attach the seat's geometry, hands the list over and blocks until the device
// service accepted or refused it. It also carries the flag by which the connection thread
// tells the capture sheets that a connection to the device service has been built.
//
//   vell::ZUIDataManager* requests = vell::ZUIDataManager::Instance();  // main thread
//   requests->Start();                                                  // view controller
//   requests->connected = true;                                         // connection thread
//   bool accepted = requests->DoCaptureAll(capture_id, test_uid, binder, task_ids, false);
//   requests->StopCapture();                                            // not waited for
//
// While a request runs the Qt main thread is blocked and processes no events: first up to
// 1000 ms per seat while the task-id source runs on a short-lived thread of its own, then
// without a time limit while the request worker of type 1 calls the service. The signals the
// worker emits meanwhile reach main-thread receivers after the request has returned.
//
// Ownership and threads: a lazy singleton (Instance), a QObject created on and living on the
// application's thread, destroyed by the at-exit manager. Every operation runs on the Qt main
// thread (the capture operations refuse any other); `connected` may be read and written from
// any thread.
#ifndef SDK_SRC_VIEW_BASE_Z_UI_DATA_MANAGER_H_
#define SDK_SRC_VIEW_BASE_Z_UI_DATA_MANAGER_H_

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"

namespace vell {

template <typename T>
class LazyInstance;

class ZUIDataManager : public QObject {
  Q_OBJECT

 public:
  using CaptureDocumentTask = CaptureDocumentManager::CaptureDocumentTask;
  // Fills a task's user data; called with the task, the capture type and the test uid.
  using UserDataBinder = std::function<void(CaptureDocumentTask&, CaptureType, uint32_t)>;
  // The task id for (capture id, item id); empty when it has none.
  using TaskIdSource = std::function<std::string(const std::string&, const std::string&)>;

  // How long the task-id source may take for one seat.
  static constexpr int kTaskIdTimeOutMs = 1000;

  static ZUIDataManager* Instance();
  static ZUIDataManager* InstanceIfExists();

  ZUIDataManager(const ZUIDataManager&) = delete;
  ZUIDataManager& operator=(const ZUIDataManager&) = delete;

  // The view controller's start and stop hooks; the capture flow needs nothing from them.
  bool Start();
  void Stop();

  // Captures every present seat of the current layout, in layout order, as CAPTURE_TYPE_ALL.
  // Either function may be empty. True when the device service accepted the task list.
  bool DoCaptureAll(const std::string& capture_id,
                    uint32_t test_uid,
                    const UserDataBinder& binder,
                    const TaskIdSource& task_ids,
                    bool split_document);
  // Captures the given seats, in the given order and unchecked against the layout (an id given
  // twice makes two tasks), as CAPTURE_TYPE_MULTI.
  bool DoMultiCapture(const std::string& capture_id,
                      uint32_t test_uid,
                      const std::vector<std::string>& item_ids,
                      const UserDataBinder& binder,
                      const TaskIdSource& task_ids,
                      bool split_document);
  // Queues a stop of the current capture on the request worker; true once it is queued.
  bool StopCapture();

  // True once the connection thread has connected to the device service; false again after a
  // failed connect attempt.
  std::atomic<bool> connected{false};

 private:
  friend class LazyInstance<ZUIDataManager>;

  ZUIDataManager();
  ~ZUIDataManager() override;

  // Builds, binds and hands over one task per item; blocks until the service answered.
  bool DoCapture(const std::string& capture_id,
                 uint32_t test_uid,
                 const std::vector<std::string>& item_ids,
                 CaptureType capture_type,
                 const UserDataBinder& binder,
                 const TaskIdSource& task_ids,
                 bool split_document);
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_Z_UI_DATA_MANAGER_H_

// The library's process-wide record of how far the classroom lesson has come: one integer per
// state key (connection, seat layout, outstanding documents, user-interface flags), and the
// capture tasks whose documents are still awaited.
//
//   vell::StateMachine* states = vell::StateMachine::Instance();
//   states->Initialize();                                   // starts the state-gated tasks
//   if (states->GetState(vell::StateMachine::Connection) == 4) ...
//   states->AddFlags(vell::StateMachine::View, 0x80);
//
// Keys: 0 Gesture (1 gesture capture enabled by the service, 2 not), 1 Connection (2
// connecting, 4 connected, 3 timed out, 1 version refused), 2 Layout (1 requested, 2 ready,
// 3 timed out; bit 0x2 is cleared when the device mode changes), 3 DeskVideo (never set),
// 4 DocumentCapture (1 while a started capture task has no document yet, else 0), 5 View (bit
// flags of the user interface, only ever added). A key never set reads 0. Values and document
// states live as long as the process; nothing resets them.
//
// Ownership and threads: a lazy singleton (Instance), a QObject that lives on the application's
// thread; it is destroyed by the at-exit run, and Uninitialize only stops the task runner.
// SetState, AddFlags, RemoveFlags and GetState may be called from any thread; each is atomic
// under the values mutex. StateChanged is emitted on the thread that changed the value, with
// no lock held, so a receiver may call back into the state machine. The handlers (slots) run on
// the Qt main thread: the connection thread's and the seat layout's signals arrive queued, the
// document signals through automatic connections from their worker threads. Lock order: the
// documents mutex before the values mutex.
#ifndef SDK_SRC_VIEW_BASE_STATE_MACHINE_H_
#define SDK_SRC_VIEW_BASE_STATE_MACHINE_H_

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pilot_types.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_type.h"

namespace vell {

struct Document;

template <typename T>
class LazyInstance;

class StateMachine : public QObject {
  Q_OBJECT

 public:
  // The state keys; calls take them as plain integers.
  enum StateKey : int {
    Gesture = 0,
    Connection = 1,
    Layout = 2,
    DeskVideo = 3,
    DocumentCapture = 4,
    View = 5,
  };
  Q_ENUM(StateKey)

  // A capture task's document state is keyed by (task id, item id), compared in that order.
  using DocumentStateKey = std::pair<std::string, std::string>;

  static StateMachine* Instance();
  static StateMachine* InstanceIfExists();

  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;
  ~StateMachine() override;

  // Starts the state-gated task runner and returns its result; Uninitialize stops it.
  bool Initialize();
  void Uninitialize();

  // Stores `value` under `key` and emits StateChanged, also when the value did not change.
  void SetState(int key, int value);
  // On an absent key stores `flags`; on a value that shares no bit with `flags` ORs them in;
  // else (even one bit in common) changes nothing. Emits StateChanged only on a change.
  void AddFlags(int key, int flags);
  // Clears `flags` from a present value that shares a bit with them, and then emits
  // StateChanged; otherwise changes nothing and emits nothing.
  void RemoveFlags(int key, int flags);
  // The value of `key`, 0 when it was never set.
  int GetState(int key);

  // Marks the documents of `tasks` (task id, item id) as awaited, in order, and recomputes key
  // 4, which is emitted every time. Reached from the capture-document manager's signal that a
  // capture's tasks started (OnCaptureDocumentTasksStarted); on the Qt main thread.
  void StartDocumentTasks(const std::vector<DocumentStateKey>& tasks);

  // Connects the connection thread's signals to the handlers below, each queued, in this
  // order: startConnect, connectSucess, connectTimeout, DeviceModeChanged, starGetLayout,
  // getLayoutTimeout, VersionNotCompatible. For the part of the library that owns the
  // connection thread, which the model does not see; on the Qt main thread.
  template <typename ConnectionThread>
  void ConnectConnectionThread(ConnectionThread* thread) {
    connect(thread, &ConnectionThread::startConnect, this, &StateMachine::OnStartConnect,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::connectSucess, this, &StateMachine::OnConnectSuccess,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::connectTimeout, this, &StateMachine::OnConnectTimeout,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::DeviceModeChanged, this, &StateMachine::OnDeviceModeChanged,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::starGetLayout, this, &StateMachine::OnStartGetLayout,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::getLayoutTimeout, this, &StateMachine::OnGetLayoutTimeout,
            Qt::QueuedConnection);
    connect(thread, &ConnectionThread::VersionNotCompatible, this,
            &StateMachine::OnVersionNotCompatible, Qt::QueuedConnection);
  }

 public slots:
  // The connection thread's signals.
  void OnStartConnect();                                    // key 1: 2
  void OnConnectSuccess(pilot::ServerInfo server_info);     // key 1: 4, then key 0: 1 or 2
  void OnConnectTimeout();                                  // key 1: 3
  void OnDeviceModeChanged(pilot::DeviceMode device_mode);  // key 5 += 0x100, key 2 -= 0x2
  void OnStartGetLayout();                                  // key 2: 1
  void OnGetLayoutTimeout();                                // key 2: 3
  void OnVersionNotCompatible();                            // key 1: 1
  // The seat layout's LayoutChanged: key 2 becomes 2.
  void OnLayoutChanged();
  // The capture-document manager's CaptureDocumentTasksStarted: the (task id, item id) of
  // each task, in order, as StartDocumentTasks takes them.
  void OnCaptureDocumentTasksStarted(
      std::string capture_id,
      std::vector<vell::CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
      vell::CaptureType capture_type,
      uint32_t test_uid);
  // The view controller's MainWindowCreated: flag 0x1 of key 5.
  void OnMainWindowCreated();
  // The document intake's ReceivedDocument: marks the document's (task id, item id) received
  // (a pair never started is logged at WARNING and counts as received from then on) and
  // recomputes key 4. A null document is ignored.
  void OnReceivedDocument(std::shared_ptr<vell::Document> document);

 signals:
  void StateChanged(vell::StateMachine::StateKey state_key, int state);

 private:
  friend class LazyInstance<StateMachine>;

  StateMachine();

  // Stores key 4 from the document states and returns it; with the documents mutex held.
  int StoreDocumentCaptureLocked();
  void EmitStateChanged(int key, int value);

  std::mutex values_mutex_;
  std::map<int, int> values_;

  std::mutex documents_mutex_;
  std::map<DocumentStateKey, bool> document_states_;  // received flag per started task
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_STATE_MACHINE_H_

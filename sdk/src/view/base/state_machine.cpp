/*
 * Keeps one integer per state key and announces changes through a signal. Slots turn connection,
 * layout and document events into fixed values or flags, while the document handlers derive their
 * key from a map of received marks. Writers change a value under its mutex and emit after
 * releasing it, so when two threads write the same key, the signals may come in a different order
 * from the writes. The constructor connects the model's senders; Initialize separately starts the
 * loops that poll these values.
 */
#include "view/base/state_machine.h"

#include <QCoreApplication>
#include <QThread>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/capture_document_manager.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/base/model_meta_types.h"
#include "view/base/state_task_manager.h"

namespace vell {

StateMachine* StateMachine::Instance() {
  return LazyInstance<StateMachine>::Get([] { return new StateMachine(); });
}

StateMachine* StateMachine::InstanceIfExists() {
  return LazyInstance<StateMachine>::GetIfExists();
}

StateMachine::StateMachine() {
  // The handlers are queued to this object, so it must live on the application's thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "StateMachine must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  // Comes before the connections because Qt can queue an argument only when its type is known to
  // the meta-type system.
  RegisterMetaTypes();
  RegisterModelMetaTypes();
  // The senders inside the model, in the handler table's order; the connection thread, which
  // sits above the model, is connected by whoever starts it (ConnectConnectionThread).
  connect(ItemLayoutManager::Instance(), &ItemLayoutManager::LayoutChanged, this,
          &StateMachine::OnLayoutChanged, Qt::QueuedConnection);
  // Without a connection type Qt decides at each emit: a direct call on this object's thread, a
  // queued one from any other.
  connect(CaptureDocumentManager::Instance(), &CaptureDocumentManager::CaptureDocumentTasksStarted,
          this, &StateMachine::OnCaptureDocumentTasksStarted);
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &StateMachine::OnReceivedDocument);
}

StateMachine::~StateMachine() {
  // The task loops read this object; none may outlive it.
  Uninitialize();
}

bool StateMachine::Initialize() {
  return StateTaskManager::Instance()->Initialize();
}

void StateMachine::Uninitialize() {
  // Looks the manager up without creating it, so shutting down never builds one just to stop it.
  if (StateTaskManager* tasks = StateTaskManager::InstanceIfExists())
    tasks->Stop();
}

void StateMachine::SetState(int key, int value) {
  {
    std::lock_guard<std::mutex> lock(values_mutex_);
    values_[key] = value;
  }
  EmitStateChanged(key, value);
}

void StateMachine::AddFlags(int key, int flags) {
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(values_mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) {
      value = values_[key] = flags;
    } else {
      // One common bit is enough to leave: 0x3 with flags 0x6 stays 0x3, so a caller who needs
      // both bits adds them one at a time.
      if (found->second & flags)
        return;
      value = found->second |= flags;
    }
  }
  EmitStateChanged(key, value);
}

void StateMachine::RemoveFlags(int key, int flags) {
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(values_mutex_);
    auto found = values_.find(key);
    if (found == values_.end() || !(found->second & flags))
      return;
    value = found->second &= ~flags;
  }
  EmitStateChanged(key, value);
}

int StateMachine::GetState(int key) {
  std::lock_guard<std::mutex> lock(values_mutex_);
  auto found = values_.find(key);
  return found == values_.end() ? 0 : found->second;
}

void StateMachine::StartDocumentTasks(const std::vector<DocumentStateKey>& tasks) {
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(documents_mutex_);
    // Plain assignment, so a pair already marked received goes back to awaited. An empty list
    // changes no mark, yet the key is still recomputed and emitted.
    for (const DocumentStateKey& task : tasks)
      document_states_[task] = false;
    value = StoreDocumentCaptureLocked();
  }
  EmitStateChanged(DocumentCapture, value);
}

void StateMachine::OnStartConnect() {
  SetState(Connection, 2);
}

void StateMachine::OnConnectSuccess(pilot::ServerInfo server_info) {
  // Connection is announced first, so a receiver reacting directly to the 4 may still read the
  // previous Gesture value.
  SetState(Connection, 4);
  SetState(Gesture, server_info.gesture_enabled ? 1 : 2);
}

void StateMachine::OnConnectTimeout() {
  SetState(Connection, 3);
}

void StateMachine::OnDeviceModeChanged(pilot::DeviceMode /*device_mode*/) {
  AddFlags(View, 0x100);
  // Layout holds plain numbers, but the bit is cleared all the same: 2 becomes 0 and 3 becomes 1,
  // while 1 lacks the bit and stays without a signal.
  RemoveFlags(Layout, 0x2);
}

void StateMachine::OnStartGetLayout() {
  SetState(Layout, 1);
}

void StateMachine::OnGetLayoutTimeout() {
  SetState(Layout, 3);
}

void StateMachine::OnVersionNotCompatible() {
  SetState(Connection, 1);
}

void StateMachine::OnLayoutChanged() {
  SetState(Layout, 2);
}

void StateMachine::OnCaptureDocumentTasksStarted(
    std::string /*capture_id*/,
    std::vector<CaptureDocumentManager::CaptureDocumentTask> capture_tasks,
    CaptureType /*capture_type*/,
    uint32_t /*test_uid*/) {
  std::vector<DocumentStateKey> tasks;
  tasks.reserve(capture_tasks.size());
  for (const CaptureDocumentManager::CaptureDocumentTask& task : capture_tasks)
    tasks.emplace_back(task.task_id, task.item_id);
  StartDocumentTasks(tasks);
}

void StateMachine::OnMainWindowCreated() {
  // Repeated calls emit nothing, since the bit is already set.
  AddFlags(View, 0x1);
}

void StateMachine::OnReceivedDocument(std::shared_ptr<vell::Document> document) {
  if (!document)
    return;
  const DocumentStateKey key(document->task_id, document->item_id);
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(documents_mutex_);
    auto found = document_states_.find(key);
    if (found == document_states_.end()) {
      LOG(WARNING) << "failed to find document states by task id " << key.first << " item id "
                   << key.second;
      document_states_[key] = true;
    } else {
      found->second = true;
    }
    // Recomputed before the documents mutex is released, so the value emitted below matches the
    // marks as this call left them.
    value = StoreDocumentCaptureLocked();
  }
  EmitStateChanged(DocumentCapture, value);
}

// A single missing document gives 1; an empty map, or one with every mark set, gives 0. Storing
// the result while the caller still holds the documents mutex keeps a slower thread from
// overwriting a newer result with an older one. The values mutex is taken inside the documents
// mutex, so taking them the other way round elsewhere could deadlock.
int StateMachine::StoreDocumentCaptureLocked() {
  int value = 0;
  for (const auto& [key, received] : document_states_) {
    if (!received) {
      value = 1;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(values_mutex_);
  values_[DocumentCapture] = value;
  return value;
}

void StateMachine::EmitStateChanged(int key, int value) {
  // StateKey has int as its fixed underlying type, so the cast is well defined even for a key
  // without an enumerator.
  emit StateChanged(static_cast<StateKey>(key), value);
}

}  // namespace vell

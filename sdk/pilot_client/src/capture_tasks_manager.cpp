/*
 * Keeps a state for each ordered capture task, grouped by capture id, and decides which reported
 * changes to accept. Registering a capture makes it current; device reports then pass from status
 * to state and through one transition rule before they are stored. The completion check and the
 * bulk operations work on the current capture, while lookups and single updates name theirs. The
 * mutex is not recursive, so methods that call one another take it in turn and never nested.
 */
#include "capture_tasks_manager.h"

#include "base/logging.h"
#include "ipc/lazy_singleton.h"

namespace pilot {

namespace {

bool IsFinal(int32_t state) {
  return state == TASK_STATE_DONE || state == TASK_STATE_DONE_EMPTY;
}

// Example: a task in state 2 that gets two idle reports goes 2 to 4, then 4 to 5; a third leaves
// it at 5.
int32_t NextState(int32_t old_state, int32_t new_state) {
  // Checked first, so that a late report cannot reopen a finished or stopped task.
  if (IsFinal(old_state))
    return old_state;
  // An idle report after capturing means the device is through with the item.
  if (new_state == TASK_STATE_WAITING) {
    if (old_state == TASK_STATE_CAPTURING)
      return TASK_STATE_CAPTURED;
    if (old_state == TASK_STATE_CAPTURED)
      return TASK_STATE_DONE;
  }
  // Everything else is taken as reported, even a step back such as 4 to 2.
  return new_state;
}

// The two numberings differ: status 2 is state 3, and status 3 is state 4.
int32_t StateOfStatus(int32_t capture_status) {
  switch (capture_status) {
    case 0:
      return TASK_STATE_WAITING;
    case 1:
      return TASK_STATE_CAPTURING;
    case 2:
      return TASK_STATE_QUEUED;
    case 3:
      return TASK_STATE_CAPTURED;
    default:
      return TASK_STATE_UNKNOWN;
  }
}

}  // namespace

CaptureTasksManager* CaptureTasksManager::Instance() {
  static SingletonSlot slot{0};
  // The lambda is written inside a member because the constructor is protected and the helper
  // could not call it.
  return GetLazySingleton<CaptureTasksManager>(&slot, [] { return new CaptureTasksManager(); });
}

void CaptureTasksManager::AddCaptureTasks(const std::string& capture_id,
                                          const std::vector<CaptureDocumentTask>& tasks) {
  if (capture_id.empty()) {
    LOG(ERROR) << "Capture id is empty";
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.count(capture_id) != 0) {
    LOG(ERROR) << "Capture tasks already exist for capture id: " << capture_id;
    return;
  }
  current_capture_id_ = capture_id;
  // Creates the entry even when `tasks` is empty; such a capture counts as finished at once.
  std::vector<CaptureTaskRecord>& records = tasks_[capture_id];
  records.reserve(tasks.size());
  for (const CaptureDocumentTask& task : tasks)
    records.push_back({task.item_id, task.task_id, capture_id, TASK_STATE_WAITING});
}

void CaptureTasksManager::RemoveCaptureTasks(const std::string& capture_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.erase(capture_id);
}

void CaptureTasksManager::ClearCurrentCaptureTasks() {
  // Copied before locking, since both this call and the removal lock the mutex themselves.
  const std::string capture_id = GetCurrentCaptureId();
  RemoveCaptureTasks(capture_id);
  std::lock_guard<std::mutex> lock(mutex_);
  current_capture_id_.clear();
}

std::string CaptureTasksManager::GetCurrentCaptureId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_capture_id_;
}

bool CaptureTasksManager::IsAllCaptureTasksFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_capture_id_.empty())
    return true;
  auto entry = tasks_.find(current_capture_id_);
  // Reached when the current capture was removed by id, which leaves its id in place.
  if (entry == tasks_.end())
    return true;
  for (const CaptureTaskRecord& record : entry->second) {
    if (!IsFinal(record.state))
      return false;
  }
  return true;
}

// Null stands both for an unknown capture and for an item that the capture lacks.
std::unique_ptr<CaptureTaskRecord> CaptureTasksManager::FindCaptureTask(
    const std::string& capture_id,
    const std::string& item_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = tasks_.find(capture_id);
  if (entry == tasks_.end())
    return nullptr;
  for (const CaptureTaskRecord& record : entry->second) {
    if (record.item_id == item_id)
      return std::make_unique<CaptureTaskRecord>(record);
  }
  return nullptr;
}

// The copies keep the order of registration; an unknown capture gives an empty vector.
std::vector<std::unique_ptr<CaptureTaskRecord>> CaptureTasksManager::GetCaptureTasks(
    const std::string& capture_id) const {
  std::vector<std::unique_ptr<CaptureTaskRecord>> copies;
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = tasks_.find(capture_id);
  if (entry == tasks_.end())
    return copies;
  copies.reserve(entry->second.size());
  for (const CaptureTaskRecord& record : entry->second)
    copies.push_back(std::make_unique<CaptureTaskRecord>(record));
  return copies;
}

void CaptureTasksManager::UpdateCaptureTaskState(const std::string& capture_id,
                                                 const std::string& item_id,
                                                 const std::string& task_id,
                                                 int32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = tasks_.find(capture_id);
  if (entry == tasks_.end())
    return;
  for (CaptureTaskRecord& record : entry->second) {
    if (record.item_id == item_id && record.task_id == task_id) {
      record.state = NextState(record.state, state);
      return;
    }
  }
}

void CaptureTasksManager::UpdateCaptureTaskStatus(const std::string& capture_id,
                                                  const std::string& item_id,
                                                  const std::string& task_id,
                                                  int32_t capture_status) {
  UpdateCaptureTaskState(capture_id, item_id, task_id, StateOfStatus(capture_status));
}

// `apply` runs with the mutex held, so it must not call back into the manager. With no current
// capture the empty id finds nothing, as registration refuses empty ids.
template <typename Apply>
void CaptureTasksManager::ForEachCurrentTask(Apply apply) {
  const std::string capture_id = GetCurrentCaptureId();
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = tasks_.find(capture_id);
  if (entry == tasks_.end())
    return;
  for (CaptureTaskRecord& record : entry->second)
    apply(record);
}

// Writes the state directly, bypassing the transition rule: passing 1 turns a capturing task into
// 1, not 4.
void CaptureTasksManager::SetActiveCaptureTasksState(int32_t state) {
  ForEachCurrentTask([state](CaptureTaskRecord& record) {
    if (record.state == TASK_STATE_CAPTURING || record.state == TASK_STATE_QUEUED ||
        record.state == TASK_STATE_CAPTURED)
      record.state = state;
  });
}

std::vector<CaptureTaskRecord> CaptureTasksManager::StopCurrentCaptureTasks() {
  std::vector<CaptureTaskRecord> stopped;
  ForEachCurrentTask([&stopped](CaptureTaskRecord& record) {
    if (!IsFinal(record.state)) {
      // Set before the copy, so the returned records already carry state 6; a second call returns
      // none of them.
      record.state = TASK_STATE_DONE_EMPTY;
      stopped.push_back(record);
    }
  });
  return stopped;
}

}  // namespace pilot

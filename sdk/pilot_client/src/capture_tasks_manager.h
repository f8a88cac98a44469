// The process-wide record of the capture tasks the client has ordered, per capture id, with
// the state each task has reached, and the id of the capture registered last.
//
//   pilot::CaptureTasksManager* tasks = pilot::CaptureTasksManager::Instance();
//   if (!tasks->IsAllCaptureTasksFinished()) return kErrorCaptureInProgress;
//   tasks->AddCaptureTasks(capture_id, order);
//
// Created on first use and never destroyed. Any thread may call any operation: one mutex
// serialises them, and every result is a copy, so nothing inside the record leaves the lock.
#ifndef SDK_PILOT_CLIENT_SRC_CAPTURE_TASKS_MANAGER_H_
#define SDK_PILOT_CLIENT_SRC_CAPTURE_TASKS_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pilot_types.h"

namespace pilot {

// 5 and 6 are final: no update moves a task out of them.
enum CaptureTaskState : int32_t {
  TASK_STATE_UNKNOWN = 0,
  TASK_STATE_WAITING = 1,
  TASK_STATE_CAPTURING = 2,
  TASK_STATE_QUEUED = 3,
  TASK_STATE_CAPTURED = 4,
  TASK_STATE_DONE = 5,
  TASK_STATE_DONE_EMPTY = 6,
};

struct CaptureTaskRecord {
  std::string item_id;
  std::string task_id;
  std::string capture_id;
  int32_t state = TASK_STATE_WAITING;
};

class CaptureTasksManager {
 public:
  static CaptureTasksManager* Instance();

  CaptureTasksManager(const CaptureTasksManager&) = delete;
  CaptureTasksManager& operator=(const CaptureTasksManager&) = delete;

  // Registers the tasks of a new capture (each in state 1) and makes it current. An empty
  // or already registered capture id is logged and changes nothing.
  void AddCaptureTasks(const std::string& capture_id,
                       const std::vector<CaptureDocumentTask>& tasks);
  // Forgets a capture; the current capture id stays as it is.
  void RemoveCaptureTasks(const std::string& capture_id);
  // Forgets the current capture and clears the current capture id.
  void ClearCurrentCaptureTasks();
  std::string GetCurrentCaptureId() const;
  // True unless the current capture has a task that is not in state 5 or 6.
  bool IsAllCaptureTasksFinished() const;
  // A copy of the capture's first task for `item_id`, or null.
  std::unique_ptr<CaptureTaskRecord> FindCaptureTask(const std::string& capture_id,
                                                     const std::string& item_id) const;
  std::vector<std::unique_ptr<CaptureTaskRecord>> GetCaptureTasks(
      const std::string& capture_id) const;
  // Moves the first task matching both ids by the state rule: final states stay; an idle
  // report (1) advances capturing (2) to captured (4) and captured to done (5); otherwise
  // the task takes `state`.
  void UpdateCaptureTaskState(const std::string& capture_id,
                              const std::string& item_id,
                              const std::string& task_id,
                              int32_t state);
  // As UpdateCaptureTaskState with a capture status: 0 idle, 1 capturing, 2 queued,
  // 3 captured; any other status means unknown (0).
  void UpdateCaptureTaskStatus(const std::string& capture_id,
                               const std::string& item_id,
                               const std::string& task_id,
                               int32_t capture_status);
  // Sets `state` on the current capture's tasks in states 2, 3 and 4.
  void SetActiveCaptureTasksState(int32_t state);
  // Marks every task of the current capture that is not final as stopped (6), so that a
  // stopped capture, or one lost with a crashed service, no longer holds back the next.
  // Returns copies of the tasks it marked.
  std::vector<CaptureTaskRecord> StopCurrentCaptureTasks();

 protected:
  CaptureTasksManager() = default;
  virtual ~CaptureTasksManager() = default;

 private:
  // Applies `apply` to every record of the capture that was current when called; a
  // capture registered in between is left alone.
  template <typename Apply>
  void ForEachCurrentTask(Apply apply);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<CaptureTaskRecord>> tasks_;
  std::string current_capture_id_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_CAPTURE_TASKS_MANAGER_H_

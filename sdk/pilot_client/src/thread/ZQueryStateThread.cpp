/*
 * Builds one list of capture statuses per poll from three sources, the later ones adding only
 * items not yet listed: the service's reply, the items of the current layout, then the tasks of
 * the current capture. The base class's worker calls DoWork; a missing connection or a failed
 * fetch returns early and leaves the pending count alone, so an on-demand poll asks again after
 * the pause. The list goes to ZNotifyCenter, and its statuses decide whether the poll may rest.
 */
#include "thread/ZQueryStateThread.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "capture_tasks_manager.h"
#include "client/ZClient.h"
#include "notify_center.h"
#include "state_machine.h"
#include "util/thrift_utils.h"

namespace pilot {

namespace {

// The status of a task of the current capture that the service's reply does not name. A
// capturing task whose desk is still in the layout counts as captured there.
CaptureStatus CompletionStatus(int32_t state, bool in_layout) {
  switch (state) {
    case TASK_STATE_CAPTURING:
      return in_layout ? kCaptureStatusCaptured : kCaptureStatusCapturing;
    case TASK_STATE_QUEUED:
      return kCaptureStatusQueued;
    case TASK_STATE_CAPTURED:
      return kCaptureStatusCaptured;
    case TASK_STATE_DONE:
      return kCaptureStatusDocumentReceived;
    case TASK_STATE_DONE_EMPTY:
      return kCaptureStatusFinishedWithoutDocument;
    default:
      // A state not named above becomes idle, which is no end status, so such a task keeps an
      // on-demand poll running.
      return kCaptureStatusIdle;
  }
}

// Compares the item id alone, so an item already listed for one capture is not added again for
// another.
bool Lists(const std::vector<CaptureStatusData>& entries, const std::string& item_id) {
  return std::any_of(entries.begin(), entries.end(), [&item_id](const CaptureStatusData& entry) {
    return entry.item_id == item_id;
  });
}

CaptureStatusData Entry(const std::string& item_id,
                        CaptureStatus status,
                        int32_t queue_index,
                        const std::string& task_id,
                        const std::string& capture_id) {
  CaptureStatusData entry;
  entry.item_id = item_id;
  entry.status = status;
  entry.queue_index = queue_index;
  entry.task_id = task_id;
  entry.capture_id = capture_id;
  return entry;
}

}  // namespace

ZQueryStateThread::ZQueryStateThread(const std::string& name,
                                     std::shared_ptr<ZClient> client,
                                     int32_t mode,
                                     int32_t interval)
    : ZThreadBase(kThreadKindCaptureState, name, std::move(client), mode, interval) {}

// Joins the worker while reply_mutex_, which DoWork locks, still exists; the base destructor runs
// only after that member is gone.
ZQueryStateThread::~ZQueryStateThread() {
  Stop();
}

void ZQueryStateThread::DoWork() {
  const std::shared_ptr<ZClient>& connection = client();
  if (!connection || !connection->IsConnected())
    return;
  pilot_types_v2::CaptureStatusResult reply;
  if (!connection->GetCaptureStatus(reply, MakeRequest("")))
    return;

  // Taken after the request returns, so it is not held during the fetch. It stays held through the
  // notification and through ResetPending, which locks mutex_ inside it.
  std::lock_guard<std::mutex> lock(reply_mutex_);
  CaptureTasksManager* tasks = CaptureTasksManager::Instance();
  std::vector<CaptureStatusData> entries;
  std::vector<std::string> capture_ids;
  for (const pilot_types_v2::CaptureStatusData& data : reply.item_capture_status) {
    const std::string capture_id =
        data.capture_id.empty() ? tasks->GetCurrentCaptureId() : data.capture_id;
    const CaptureStatus status = ToCaptureStatus(data.status);
    entries.push_back(Entry(data.item_id, status, data.queue_index, data.task_id, capture_id));
    if (std::find(capture_ids.begin(), capture_ids.end(), capture_id) == capture_ids.end())
      capture_ids.push_back(capture_id);
    tasks->UpdateCaptureTaskStatus(capture_id, data.item_id, data.task_id, status);
  }

  StateMachine* state = StateMachine::Instance();
  pilot_types_v2::LayoutResult layout;
  bool has_layout = true;
  switch (state->GetLoginDeviceMode()) {
    case kDeviceModeDesk:
    case kDeviceModeDorvDesk:
      layout = state->GetDeskLayoutResult();
      break;
    case kDeviceModeFolder:
      layout = state->GetFolderLayoutResult();
      break;
    default:
      has_layout = false;
      break;
  }
  if (has_layout) {
    for (const pilot_types_v2::Item& item : layout.items) {
      if (Lists(entries, item.id))
        continue;
      // capture_ids keeps first-seen order, so layout items are looked up under the capture of the
      // reply's first entry, or under the current capture when the reply has no entries.
      const std::string capture_id =
          capture_ids.empty() ? tasks->GetCurrentCaptureId() : capture_ids.front();
      if (capture_id.empty())
        continue;
      std::unique_ptr<CaptureTaskRecord> record = tasks->FindCaptureTask(capture_id, item.id);
      if (record) {
        entries.push_back(
            Entry(item.id, CompletionStatus(record->state, true), 0, record->task_id, capture_id));
      }
    }
  }

  // Has to follow the layout pass, because a capturing task counts as captured there but stays
  // capturing here. If the reply names only A, of the current capture, the layout holds A and B,
  // and B and C have capturing tasks, the list ends as A from the reply, B captured, C capturing.
  for (const auto& record : tasks->GetCaptureTasks(tasks->GetCurrentCaptureId())) {
    if (Lists(entries, record->item_id))
      continue;
    entries.push_back(Entry(record->item_id, CompletionStatus(record->state, false), 0,
                            record->task_id, record->capture_id));
  }

  // An empty list must stop here: all_of is true for no elements and would end the on-demand poll.
  if (entries.empty())
    return;
  ZNotifyCenter::Instance()->OnCaptureStatus(&entries);
  const bool complete =
      std::all_of(entries.begin(), entries.end(), [](const CaptureStatusData& entry) {
        return entry.status == kCaptureStatusDocumentReceived ||
               entry.status == kCaptureStatusFinishedWithoutDocument;
      });
  if (complete && GetMode() == kThreadModeOnDemand)
    ResetPending();
}

}  // namespace pilot

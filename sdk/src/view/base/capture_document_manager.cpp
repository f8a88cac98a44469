/*
 * Runs captures against the device service and keeps two tables keyed by capture id: task records,
 * shared with the request worker under the lock, and status records, touched only on the main
 * thread. A send passes the orders to the facade and, once accepted, writes the task record; the
 * manager's own started signal comes back through a slot that builds the status record. Status
 * reports then update seats, and documents tick off tasks, until the capture finishes, is stopped
 * or is ended as cut off. Start has to run before the first capture, since it connects the slot
 * that creates status records.
 */
#include "view/base/capture_document_manager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "app_base/ZAppInterface.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/document/document.h"
#include "view/base/document/document_data_center.h"
#include "view/base/item_layout_manager.h"
#include "view/base/model_meta_types.h"

namespace vell {
namespace {

// Sends, stops and the ending of cut-off captures are all posted under this one type, so they
// share a request worker.
constexpr int kCaptureRequestType = 1;
// The seat status that CheckCutCapture accepts in place of a document.
constexpr int32_t kStatusFinishedWithoutDocument = 5;
constexpr pilot::Error kErrorNotConnected = pilot::kErrorNotConnected;

// Both ends are included, so 0 and 360 can each be drawn. The engine is seeded afresh on each call
// and leaves no state behind.
int32_t DrawAngle() {
  std::random_device device;
  std::mt19937 engine(device());
  std::uniform_int_distribution<int32_t> distribution(0, 360);
  return distribution(engine);
}

}  // namespace

// The first call constructs the manager, so it has to come from the application's thread, which
// the constructor checks.
CaptureDocumentManager* CaptureDocumentManager::Instance() {
  return LazyInstance<CaptureDocumentManager>::Get([] { return new CaptureDocumentManager(); });
}

CaptureDocumentManager* CaptureDocumentManager::InstanceIfExists() {
  return LazyInstance<CaptureDocumentManager>::GetIfExists();
}

// Type registration comes first because Qt can queue a signal to another thread only if it knows
// the argument types. Without an application object the thread check is skipped and the manager
// belongs to the thread that created it.
CaptureDocumentManager::CaptureDocumentManager() {
  RegisterMetaTypes();
  RegisterModelMetaTypes();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "CaptureDocumentManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  // Made for the manager's whole life and not kept in start_connections_, so Stop leaves it in
  // place and documents are still ticked off afterwards.
  connect(DocumentDataCenter::Instance(), &DocumentDataCenter::ReceivedDocument, this,
          &CaptureDocumentManager::OnDocumentReceived);
}

CaptureDocumentManager::~CaptureDocumentManager() = default;

// Numbers from 1 and puts the line break between entries, so an empty list gives a single line
// break.
std::string CaptureDocumentManager::TaskListText(const CaptureDocumentTasks& tasks) {
  std::ostringstream text;
  text << "\n";
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i > 0)
      text << "\n";
    text << "[" << (i + 1) << "]: item id: " << tasks[i].item_id
         << " task id: " << tasks[i].task_id;
  }
  return text.str();
}

// A non-empty connection list means already started; returning early keeps each slot from being
// connected, and so run, twice.
bool CaptureDocumentManager::Start() {
  if (!start_connections_.empty())
    return true;
  if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance()) {
    start_connections_.push_back(connect(facade, &vell_app::ZAppInterface::sigDocStatus, this,
                                         &CaptureDocumentManager::OnDocStatus));
  }
  // The manager listens to its own signals to change threads: when one is emitted on the request
  // worker, Qt queues the slot to the thread the manager lives on. That is why the status records
  // need no lock.
  start_connections_.push_back(connect(this, &CaptureDocumentManager::CaptureDocumentTasksStarted,
                                       this, &CaptureDocumentManager::OnCaptureTasksStarted));
  start_connections_.push_back(connect(this, &CaptureDocumentManager::CaptureDocumentTasksFinished,
                                       this, &CaptureDocumentManager::OnCaptureTasksFinished));
  start_connections_.push_back(connect(this, &CaptureDocumentManager::CaptureDocumentTasksFailed,
                                       this, &CaptureDocumentManager::OnCaptureTasksEnded));
  start_connections_.push_back(connect(this, &CaptureDocumentManager::CaptureDocumentTasksStopped,
                                       this, &CaptureDocumentManager::OnCaptureTasksEnded));
  return true;
}

// Clearing the list is what lets a later Start connect again.
void CaptureDocumentManager::Stop() {
  for (const QMetaObject::Connection& connection : start_connections_)
    disconnect(connection);
  start_connections_.clear();
}

// The lambda owns copies of the arguments, so the caller's may go away at once, but it holds the
// manager by plain pointer, which must outlive the posted task.
RequestManager::TokenPtr CaptureDocumentManager::RequestCaptureDocumentTasks(
    const std::string& capture_id,
    const CaptureDocumentTasks& tasks,
    CaptureType capture_type,
    uint32_t test_uid) {
  return RequestManager::Instance()->PostTask(
      [this, capture_id, tasks, capture_type, test_uid](RequestManager::TokenPtr) {
        return DoCaptureDocumentTasks(capture_id, tasks, capture_type, test_uid);
      },
      nullptr, false, kCaptureRequestType);
}

// The capture id is read now, not when the worker gets to the request, so a capture that becomes
// current in between is not the one looked up. Before the first capture the id is empty. The
// return value tells nothing about whether the stop succeeds.
bool CaptureDocumentManager::StopCaptureDocumentTasks() {
  std::string capture_id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    capture_id = current_capture_id_;
  }
  RequestManager::TokenPtr token = RequestManager::Instance()->PostTask(
      [this, capture_id](RequestManager::TokenPtr) { return StopCaptureDocumentTasks(capture_id); },
      nullptr, false, kCaptureRequestType);
  return token != nullptr;
}

// Converts the tasks, puts them in order, sends them, and writes the task record only after the
// facade has accepted them.
bool CaptureDocumentManager::DoCaptureDocumentTasks(const std::string& capture_id,
                                                    const CaptureDocumentTasks& tasks,
                                                    CaptureType capture_type,
                                                    uint32_t test_uid) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pilot::CaptureDocumentTask> converted;
  converted.reserve(tasks.size());
  // The received flag is the manager's own bookkeeping and is not passed on.
  for (const CaptureDocumentTask& task : tasks) {
    pilot::CaptureDocumentTask order;
    order.item_id = task.item_id;
    order.task_id = task.task_id;
    order.split_document = task.split_document;
    order.context = task.user_data;
    converted.push_back(std::move(order));
  }
  // A capture of all seats keeps the caller's order; the other types are sorted by layout.
  if (capture_type != CAPTURE_TYPE_ALL) {
    // Seats in layout order; a seat the layout does not know goes after all others, in the
    // order it was given. The layout is never created here, off the main thread.
    std::vector<Item> items;
    // With no layout the list stays empty, each order gets the same key and the given order
    // survives.
    if (ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists())
      items = layout->GetItems();
    auto position = [&items](const std::string& item_id) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == item_id)
          return static_cast<int>(i);
      }
      return INT_MAX;
    };
    // Keys are worked out once per order, so the sort does not search the layout at each
    // comparison. With layout A, B, C and tasks C, X, A the keys are 2, INT_MAX, 0, and the orders
    // go out as A, C, X.
    std::vector<std::pair<int, pilot::CaptureDocumentTask>> keyed;
    keyed.reserve(converted.size());
    // The move is only a cast here; the order is emptied inside emplace_back, after position has
    // read its item id.
    for (pilot::CaptureDocumentTask& order : converted)
      keyed.emplace_back(position(order.item_id), std::move(order));
    // Has to be stable: seats unknown to the layout all share the key INT_MAX and would otherwise
    // lose their given order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    converted.clear();
    for (auto& entry : keyed)
      converted.push_back(std::move(entry.second));
  }

  pilot::CaptureDocumentsResult result;
  if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance()) {
    // The started signal carries the tasks in the caller's order, not the sorted one sent to the
    // service.
    result = facade->CaptureDocuments(
        capture_id, converted, test_uid, [this, capture_id, tasks, capture_type, test_uid] {
          emit CaptureDocumentTasksStarted(capture_id, tasks, capture_type, test_uid);
        });
  } else {
    // A missing facade takes the same failure path as a refused send.
    result.error = kErrorNotConnected;
  }
  const auto used_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  if (result.error != pilot::kErrorOk) {
    LOG(ERROR) << "failed to send capture document tasks, capture id: " << capture_id
               << " test uid: " << test_uid << " capture type: " << CaptureTypeName(capture_type)
               << " error: " << result.error << " which tasks is: " << TaskListText(tasks);
    // Returns before the record is touched, so a failed send leaves any earlier task record of
    // this capture as it was.
    emit CaptureDocumentTasksFailed(capture_id, tasks, capture_type, test_uid);
    return false;
  }
  LOG(INFO) << "send capture document tasks, capture id: " << capture_id
            << " test uid: " << test_uid << " capture type " << CaptureTypeName(capture_type)
            << " used time: " << used_ms << "ms"
            << " which is tasks: " << TaskListText(tasks);
  // Taken only now, so that neither the facade call nor the signals run under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<CaptureDocumentData>& record = task_records_[capture_id];
  // Sending again under a known capture id, as for a retake, keeps the first capture type and test
  // uid but replaces the task list and reopens the record.
  if (!record) {
    record = std::make_shared<CaptureDocumentData>();
    record->capture_type = capture_type;
    record->test_uid = test_uid;
  }
  record->finished = false;
  record->tasks = tasks;
  current_capture_id_ = capture_id;
  return true;
}

// Runs on the request worker. The id finds the record and labels the log and the signal; the
// facade's stop call itself takes no id.
bool CaptureDocumentManager::StopCaptureDocumentTasks(const std::string& capture_id) {
  CaptureType capture_type = CAPTURE_TYPE_UNSET;
  uint32_t test_uid = 0;
  CaptureDocumentTasks tasks;
  {
    // Copies what is needed and lets go of the lock, because the facade call and the signal must
    // run without it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = task_records_.find(capture_id);
    if (found == task_records_.end() || !found->second) {
      LOG(WARNING) << "failed to find capture document tasks by capture_id: " << capture_id
                   << " to stop capture document tasks";
      return false;
    }
    capture_type = found->second->capture_type;
    test_uid = found->second->test_uid;
    tasks = found->second->tasks;
  }
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  const pilot::Error error = facade ? facade->StopCaptureAll() : kErrorNotConnected;
  // A failed stop keeps the task records, so the stop can be asked for again.
  if (error != pilot::kErrorOk) {
    LOG(ERROR) << "failed to send stop capture document tasks, capture id: " << capture_id
               << " capture type: " << static_cast<int>(capture_type) << " test uid: " << test_uid
               << " error: " << error << " which is tasks: " << TaskListText(tasks);
    return false;
  }
  LOG(INFO) << "stop capture document tasks finished, capture id: " << capture_id
            << " capture type: " << static_cast<int>(capture_type) << " test uid: " << test_uid
            << " which is tasks: " << TaskListText(tasks);
  emit CaptureDocumentTasksStopped(capture_id, tasks, capture_type, test_uid);
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops the records of all captures, not just this one, in line with a stop that names no
  // capture. Documents that still arrive then find no record and are ignored with a warning. The
  // current capture id stays set.
  task_records_.clear();
  return true;
}

// Hands out the live record, not a copy, so the caller sees later updates. An unknown id gives
// null and adds no entry.
std::shared_ptr<CaptureDocumentManager::CaptureStatus> CaptureDocumentManager::GetCaptureStatus(
    const std::string& capture_id) {
  auto found = status_records_.find(capture_id);
  return found == status_records_.end() ? nullptr : found->second;
}

// Results follow the map's order, by capture id, not by the time the captures started.
std::vector<std::shared_ptr<CaptureDocumentManager::CaptureStatus>>
CaptureDocumentManager::GetCaptureStatuses(uint32_t test_uid) {
  std::vector<std::shared_ptr<CaptureStatus>> result;
  for (const auto& entry : status_records_) {
    if (entry.second && entry.second->test_uid == test_uid)
      result.push_back(entry.second);
  }
  return result;
}

// Gives at most one entry per capture, since OnCaptureTasksStarted keeps a single status item for
// each seat.
std::vector<std::shared_ptr<CaptureDocumentManager::CaptureStatusData>>
CaptureDocumentManager::GetCaptureStatusDatas(const std::string& item_id, uint32_t test_uid) {
  std::vector<std::shared_ptr<CaptureStatusData>> result;
  for (const auto& entry : status_records_) {
    if (!entry.second || entry.second->test_uid != test_uid)
      continue;
    for (const auto& item : entry.second->items) {
      if (item && item->item_id == item_id)
        result.push_back(item);
    }
  }
  return result;
}

// Returns a copy, because the request worker may change the id once the lock is released.
std::string CaptureDocumentManager::GetCurrentCaptureId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_capture_id_;
}

// The task list is copied, but the geometry behind each task's user_data is still shared with the
// record.
std::shared_ptr<CaptureDocumentManager::CaptureDocumentData>
CaptureDocumentManager::GetCaptureDocumentData(const std::string& capture_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = task_records_.find(capture_id);
  if (found == task_records_.end() || !found->second)
    return nullptr;
  return std::make_shared<CaptureDocumentData>(*found->second);
}

void CaptureDocumentManager::OnCaptureTasksStarted(std::string capture_id,
                                                   std::vector<CaptureDocumentTask> tasks,
                                                   CaptureType capture_type,
                                                   uint32_t test_uid) {
  LOG(INFO) << "capture tasks started which capture id is " << capture_id << " capture type is "
            << CaptureTypeName(capture_type) << " test uid is " << test_uid;
  // A reference into the map, so the record made below is stored directly. A capture id seen
  // before keeps its type, test uid and start time.
  std::shared_ptr<CaptureStatus>& status = status_records_[capture_id];
  if (!status) {
    status = std::make_shared<CaptureStatus>();
    status->capture_type = capture_type;
    status->capture_id = capture_id;
    status->test_uid = test_uid;
    status->start_time = QDateTime::currentSecsSinceEpoch() * 1000;
  }
  {
    // The send sets this as well when it succeeds; doing it here lets status reports that arrive
    // earlier already match the current capture.
    std::lock_guard<std::mutex> lock(mutex_);
    current_capture_id_ = capture_id;
  }
  ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
  for (const CaptureDocumentTask& task : tasks) {
    auto found = std::find_if(status->items.begin(), status->items.end(),
                              [&task](const std::shared_ptr<CaptureStatusData>& item) {
                                return item && item->item_id == task.item_id;
                              });
    // A retaken seat keeps its geometry, angle and queue index for now. Going back to status 0
    // lets the next report set a new queue index, and clears an old finished-without-document
    // status that CheckCutCapture would otherwise count against the new task.
    if (found != status->items.end()) {
      (*found)->status = 0;
      (*found)->task_id = task.task_id;
      continue;
    }
    auto item = std::make_shared<CaptureStatusData>();
    item->item_id = task.item_id;
    item->task_id = task.task_id;
    item->capture_id = capture_id;
    // Without a layout the device id stays empty.
    if (layout)
      item->device_id = layout->GetItem(task.item_id).device_id;
    if (task.user_data) {
      item->rect = task.user_data->rect;
      item->polygon = task.user_data->polygon;
    }
    // Drawn once when the seat is added, so it stays the same when the seat is retaken.
    item->angle = DrawAngle();
    item->test_uid = test_uid;
    item->start_time = status->start_time;
    status->items.push_back(std::move(item));
  }
}

void CaptureDocumentManager::OnCaptureTasksFinished(std::string capture_id,
                                                    std::vector<CaptureDocumentTask>,
                                                    CaptureType,
                                                    uint32_t) {
  if (std::shared_ptr<CaptureStatus> status = GetCaptureStatus(capture_id))
    status->finished = true;
}

void CaptureDocumentManager::OnCaptureTasksEnded(std::string,
                                                 std::vector<CaptureDocumentTask>,
                                                 CaptureType,
                                                 uint32_t) {}

// Applies a batch of reports to the seats, announces it once, and only then looks for cut-off
// captures, so that check sees the whole batch.
void CaptureDocumentManager::OnDocStatus(std::vector<pilot::CaptureStatusData> statuses) {
  const std::string current = GetCurrentCaptureId();
  std::shared_ptr<CaptureStatus> batch;
  std::set<std::string> touched;
  for (const pilot::CaptureStatusData& element : statuses) {
    // A report for another capture is logged but still applied if that capture has a status
    // record.
    if (element.capture_id != current) {
      LOG(WARNING) << "received a capture status which not belong current capture id(" << current
                   << "): " << element.capture_id;
    }
    std::shared_ptr<CaptureStatus> status = GetCaptureStatus(element.capture_id);
    if (!status)
      continue;
    // The signal carries a single record, that of the first known capture in the batch. Seats of
    // other captures are updated too, but their record is not passed along.
    if (!batch)
      batch = status;
    else if (batch != status)
      LOG(WARNING) << "current capture status has multiple capture status";
    auto found = std::find_if(status->items.begin(), status->items.end(),
                              [&element](const std::shared_ptr<CaptureStatusData>& item) {
                                return item && item->item_id == element.item_id;
                              });
    if (found == status->items.end())
      continue;
    CaptureStatusData& item = **found;
    const int32_t value = static_cast<int32_t>(element.status);
    // Tells whether this latest report altered the status, so a repeated report sets it back to
    // false.
    item.changed = value != item.status;
    // The queue index is taken only when the seat leaves status 0. A report of status 1 with index
    // 3 stores 3; a following one of status 2 with index 0 leaves it at 3.
    if (item.status == 0 && value != 0)
      item.queue_index = element.queue_index;
    item.status = value;
    touched.insert(element.capture_id);
  }
  // Emitted for each batch, even when no report matched a record, so listeners must expect a null
  // status.
  emit CaptureDocumentTasksStatusChanged(current, batch);
  for (const std::string& capture_id : touched)
    CheckCutCapture(capture_id);
}

// Ticks off the matching task, then either announces the finished capture or checks whether the
// remaining seats are all cut off.
void CaptureDocumentManager::OnDocumentReceived(std::shared_ptr<vell::Document> document) {
  if (!document)
    return;
  const std::string capture_id = document->capture_id;
  bool finished = false;
  CaptureDocumentTasks tasks;
  CaptureType capture_type = CAPTURE_TYPE_UNSET;
  uint32_t test_uid = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = task_records_.find(capture_id);
    if (found == task_records_.end()) {
      LOG(WARNING) << "CaptureDocumentManager::OnDocumentReceived: CaptureDocumentData not "
                      "found for capture_id: "
                   << capture_id;
      return;
    }
    if (!found->second) {
      LOG(WARNING) << "CaptureDocumentManager::OnDocumentReceived: CaptureDocumentData is null "
                      "for capture_id: "
                   << capture_id;
      return;
    }
    CaptureDocumentData& record = *found->second;
    for (CaptureDocumentTask& task : record.tasks) {
      // Both ids must match, so a late document of an earlier task does not count for a seat that
      // was retaken under a new task id.
      if (task.item_id == document->item_id && task.task_id == document->task_id) {
        task.received = 1;
        break;
      }
    }
    finished = std::all_of(record.tasks.begin(), record.tasks.end(),
                           [](const CaptureDocumentTask& task) { return task.received != 0; });
    record.finished = finished;
    // Copied so that the signal can be emitted after the lock is released.
    if (finished) {
      tasks = record.tasks;
      capture_type = record.capture_type;
      test_uid = record.test_uid;
    }
  }
  // This document may have been the last one still to come: with seat A already at status 5 and
  // B's document just in, no further report need follow to trigger the check.
  if (!finished) {
    CheckCutCapture(capture_id);
    return;
  }
  emit CaptureDocumentTasksFinished(capture_id, tasks, capture_type, test_uid);
  LOG(INFO) << "capture document tasks finished, capture id: " << capture_id
            << " capture type: " << CaptureTypeName(capture_type) << " test uid: " << test_uid;
}

// Runs on the main thread, since it reads the status records without a lock.
void CaptureDocumentManager::CheckCutCapture(const std::string& capture_id) {
  std::shared_ptr<CaptureStatus> status = GetCaptureStatus(capture_id);
  if (!status)
    return;
  // A seat without a status item counts as 0, which keeps the capture waiting.
  auto seat_status = [&status](const std::string& item_id) {
    for (const auto& item : status->items) {
      if (item && item->item_id == item_id)
        return item->status;
    }
    return 0;
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = task_records_.find(capture_id);
    if (found == task_records_.end() || !found->second || found->second->finished)
      return;
    bool any_cut = false;
    // One task neither received nor at status 5 ends the check. With A received and B at 5 the
    // capture is cut off; with B at 2 it goes on.
    for (const CaptureDocumentTask& task : found->second->tasks) {
      if (task.received)
        continue;
      if (seat_status(task.item_id) != kStatusFinishedWithoutDocument)
        return;
      any_cut = true;
    }
    // With each task received there is nothing cut off, and OnDocumentReceived announces the
    // normal finish.
    if (!any_cut)
      return;
  }
  // May be posted more than once for a capture; EndCutCapture acts only on the first.
  RequestManager::Instance()->PostTask(
      [this, capture_id](RequestManager::TokenPtr) { return EndCutCapture(capture_id); }, nullptr,
      false, kCaptureRequestType);
}

bool CaptureDocumentManager::EndCutCapture(const std::string& capture_id) {
  std::shared_ptr<CaptureDocumentData> record;
  {
    // Checked again because the capture may have been finished, stopped or already ended while the
    // request waited.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = task_records_.find(capture_id);
    if (found == task_records_.end() || !found->second || found->second->finished)
      return false;
    // Keeps the record alive past its removal from the map. After that no other code can reach it,
    // so it is read below without the lock.
    record = found->second;
    task_records_.erase(found);
  }
  LOG(INFO) << "capture document tasks ended without documents, capture id: " << capture_id
            << " which is tasks: " << TaskListText(record->tasks);
  // The same signal as for a requested stop, so listeners treat both alike.
  emit CaptureDocumentTasksStopped(capture_id, record->tasks, record->capture_type,
                                   record->test_uid);
  return true;
}

}  // namespace vell

/*
 * Simulates the capture queue by clock time alone, without a thread of its own. Capture and
 * Gesture put tasks with precomputed times into pending_; Status, TakeDocuments and GetCounts
 * first call AdvanceLocked, which moves the finished ones to ready_, so progress happens only when
 * somebody asks. TakeDocuments then empties ready_ and turns tasks into documents. The mutex
 * guards the queues, counters and flags; helpers ending in Locked expect it to be held, while
 * pages are fetched without it.
 */
#include "capture_engine.h"

#include <ctime>
#include <utility>

#include "page_renderer.h"

namespace pilot_sim {
namespace {

namespace wire = pilot_types_v2;

}  // namespace

CaptureEngine::CaptureEngine(const Scenario& scenario, PageRenderer* pages)
    : queue_time_(scenario.queue_ms), capture_time_(scenario.capture_ms), pages_(pages) {
  // Gives extra documents a task to copy even when nothing has been ordered yet.
  last_task_.item_id = "desk-01";
  last_task_.capture_id = "extra";
}

bool CaptureEngine::Capture(const std::vector<Task>& tasks) {
  std::lock_guard<std::mutex> lock(mutex_);
  return QueueLocked(tasks);
}

bool CaptureEngine::Gesture(const Task& task, std::string* task_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!gesture_enabled_)
    return false;
  Task gesture = task;
  gesture.capture_id.clear();
  // Only accepted gestures are counted, including those that bring their own id: after one of
  // these the next generated id is "gesture-2". A refused gesture leaves the number free for the
  // next try.
  if (gesture.task_id.empty())
    gesture.task_id = "gesture-" + std::to_string(gestures_ + 1);
  if (!QueueLocked({gesture}))
    return false;
  ++gestures_;
  *task_id = gesture.task_id;
  return true;
}

bool CaptureEngine::QueueLocked(const std::vector<Task>& tasks) {
  // An order is taken whole or not at all, because the limit is checked before anything is added.
  // Finished tasks that nobody has fetched yet count towards it too.
  if (pending_.size() + ready_.size() + tasks.size() > kMaxTasks)
    return false;
  const Clock::time_point now = Clock::now();
  int index = 0;
  for (const Task& task : tasks) {
    Pending pending;
    pending.task = task;
    pending.queue_index = index++;
    // All tasks of an order share the same times: with 200 ms queue and 300 ms capture, each
    // starts at now + 200 and is ready at now + 500.
    pending.capture_at = now + queue_time_;
    pending.ready_at = pending.capture_at + capture_time_;
    pending_.push_back(std::move(pending));
  }
  // Remembered as the model for extra documents; an empty order succeeds and leaves it alone.
  if (!tasks.empty())
    last_task_ = tasks.back();
  return true;
}

// Variants and extra documents that were set up stay in place; ClearVariants removes those.
void CaptureEngine::StopAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
  ready_.clear();
}

void CaptureEngine::SetGestureEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  gesture_enabled_ = enabled;
}

// The parameters themselves are ignored; only the fact that marking is on is kept, for GetCounts.
void CaptureEngine::SetMarkParameters(const wire::MarkDocumentParameters&) {
  std::lock_guard<std::mutex> lock(mutex_);
  marking_ = true;
}

void CaptureEngine::ClearMarkParameters() {
  std::lock_guard<std::mutex> lock(mutex_);
  marking_ = false;
}

void CaptureEngine::AdvanceLocked(Clock::time_point now) {
  // Tasks of one order end together and orders end in arrival order, but a gesture or a
  // later order can be shorter in the queue; keep the order of the list otherwise.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->ready_at <= now) {
      ready_.push_back(std::move(it->task));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

// Finished tasks are not listed: a task disappears from the status as soon as it is ready, even
// before its document is fetched.
std::vector<wire::CaptureStatusData> CaptureEngine::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  AdvanceLocked(now);
  std::vector<wire::CaptureStatusData> statuses;
  statuses.reserve(pending_.size());
  for (const Pending& pending : pending_) {
    wire::CaptureStatusData status;
    status.item_id = pending.task.item_id;
    status.task_id = pending.task.task_id;
    status.capture_id = pending.task.capture_id;
    const bool queued = now < pending.capture_at;
    status.status = queued ? wire::CaptureStatus::CAPTURE_STATUS_QUEUE
                           : wire::CaptureStatus::CAPTURE_STATUS_CAPTURING;
    // The third task of an order reports 2 while queued and 0 once its capture has begun.
    status.queue_index = queued ? pending.queue_index : 0;
    statuses.push_back(std::move(status));
  }
  return statuses;
}

// Works in two steps: under the lock it decides what goes out, and after releasing it builds the
// documents, so slow page work does not block other callers.
std::vector<wire::Document> CaptureEngine::TakeDocuments() {
  std::vector<Outgoing> outgoing;
  int first_number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AdvanceLocked(Clock::now());
    // Tasks above the limit stay in ready_ for the next call.
    while (!ready_.empty() && outgoing.size() < kMaxDocumentsPerReply) {
      Outgoing next;
      next.task = std::move(ready_.front());
      ready_.pop_front();
      outgoing.push_back(std::move(next));
    }
    // Extras are added after the limit was applied, so a reply can exceed it. Their ids count from
    // the documents made before this reply: after 48, two extras are "extra-49" and "extra-50".
    for (int extra = 0; extra < extra_documents_; ++extra) {
      Outgoing next;
      next.task = last_task_;
      next.task.task_id = "extra-" + std::to_string(documents_made_ + extra + 1);
      outgoing.push_back(std::move(next));
    }
    extra_documents_ = 0;
    // Each document uses up one variant, oldest first and extras included; variants left over wait
    // for later replies.
    for (Outgoing& next : outgoing) {
      if (variants_.empty())
        break;
      next.has_variant = true;
      next.variant = variants_.front();
      variants_.pop_front();
    }
    // Reserves a range of numbers while still locked, so concurrent calls cannot share one: after
    // 48 documents, a reply of three gets 49 to 51.
    first_number = documents_made_ + 1;
    documents_made_ += static_cast<int>(outgoing.size());
  }
  std::vector<wire::Document> documents;
  documents.reserve(outgoing.size());
  for (size_t i = 0; i < outgoing.size(); ++i)
    documents.push_back(BuildDocument(outgoing[i], first_number + static_cast<int>(i)));
  return documents;
}

wire::Document CaptureEngine::BuildDocument(const Outgoing& outgoing, int number) {
  wire::Document document;
  document.item_id = outgoing.task.item_id;
  document.task_id = outgoing.task.task_id;
  document.capture_id = outgoing.task.capture_id;
  // Keeping the low 31 bits makes the value fit a signed 32-bit field without turning negative.
  document.timestamp = static_cast<int32_t>(std::time(nullptr) & 0x7FFFFFFF);
  const bool has_variant = outgoing.has_variant;
  if (has_variant && outgoing.variant == Variant::kNoCaptureId)
    document.capture_id.clear();
  if (has_variant && outgoing.variant == Variant::kUnknownTask)
    document.task_id = "unknown-task-" + std::to_string(number);
  if (has_variant && outgoing.variant == Variant::kNoPages)
    return document;

  // The shared pointer keeps the page alive while its data is copied. Without a page, the document
  // goes out with its ids only.
  const std::shared_ptr<const RenderedPage> page = pages_->Page(outgoing.task.seat);
  if (!page)
    return document;
  wire::DocumentData data;
  // An empty image still carries its size, codes and page id, so only the image bytes are missing.
  if (!(has_variant && outgoing.variant == Variant::kEmptyImage))
    data.image_data = page->jpeg;
  data.pixel_format = kPixelFormatJpeg;
  data.width = page->width;
  data.height = page->height;
  data.qrcodes = page->page_codes;
  data.page_id = document.task_id + "-page-1";
  // Moved in, not set: the generated setter copies, and the page can be megabytes.
  document.document_datas.push_back(std::move(data));
  // Pushing into the list directly skips the setter, so the presence flag must be set by hand, or
  // an optional field would not be sent.
  document.__isset.document_datas = true;
  document.outside_document_qrcodes = page->outside_codes;
  return document;
}

bool CaptureEngine::PageBytes(int seat, std::string* bytes) {
  const std::shared_ptr<const RenderedPage> page = pages_->Page(seat);
  if (!page)
    return false;
  *bytes = page->jpeg;
  return true;
}

bool CaptureEngine::AddVariant(Variant variant) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (variants_.size() >= kMaxVariants)
    return false;
  variants_.push_back(variant);
  return true;
}

bool CaptureEngine::AddExtraDocuments(int count) {
  if (count < 1 || count > kMaxExtraDocuments)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the earlier number instead of adding to it: 3 and then 2 gives 2 extras.
  extra_documents_ = count;
  return true;
}

void CaptureEngine::ClearVariants() {
  std::lock_guard<std::mutex> lock(mutex_);
  variants_.clear();
  extra_documents_ = 0;
}

CaptureEngine::Counts CaptureEngine::GetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  // One time value serves both the advance and the loop, so no task can become ready between them
  // and be counted wrongly.
  const Clock::time_point now = Clock::now();
  AdvanceLocked(now);
  Counts counts;
  for (const Pending& pending : pending_) {
    if (now < pending.capture_at)
      ++counts.queued;
    else
      ++counts.capturing;
  }
  counts.ready = ready_.size();
  counts.variants = variants_.size();
  counts.extra_documents = extra_documents_;
  counts.gesture_enabled = gesture_enabled_;
  counts.marking = marking_;
  return counts;
}

}  // namespace pilot_sim

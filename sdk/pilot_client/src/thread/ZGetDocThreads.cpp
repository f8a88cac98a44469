/*
 * Runs several workers that fetch captured documents, convert them and publish them. Run waits
 * until polling is wanted, then DoWork handles one reply: it completes missing capture ids,
 * converts each document, updates its task state, publishes the batch and lowers the pending
 * count. The workers share the mutex, condition variable and stop flag with Start and Stop, and a
 * stop takes effect by setting the flag, notifying and then joining.
 */
#include "thread/ZGetDocThreads.h"

#include <utility>

#include "capture_tasks_manager.h"
#include "client/ZClient.h"
#include "notify_center.h"
#include "platform/thread_name.h"

namespace pilot {

namespace {

constexpr int32_t kDocumentResultNothingReady = 3;

QRCode ToDocumentQRCode(const pilot_types_v2::QRCode& code) {
  QRCode result;
  result.text = code.text;
  result.polygon.reserve(code.polygon.size());
  for (const pilot_types_v2::Point& point : code.polygon)
    result.polygon.push_back({point.x, point.y});
  return result;
}

// Expects a converted document: ConvertDocument has by then moved the image bytes out of the wire
// one.
bool HasPageImage(const SDocumentInfo& document) {
  for (const SDocumentPage& page : document.pages) {
    if (!page.image_data.empty())
      return true;
  }
  return false;
}

}  // namespace

ZGetDocThreads::ZGetDocThreads(const std::string& name,
                               std::shared_ptr<ZClient> client,
                               int32_t mode,
                               int32_t interval)
    : ZThreadBase(kThreadKindDocuments, name, std::move(client), mode, interval) {}

ZGetDocThreads::~ZGetDocThreads() {
  Stop();
}

void ZGetDocThreads::Start() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = false;
  if (!workers_.empty())
    return;
  // The lock is held while the workers are created, so a new worker blocks in Run until all exist
  // or the attempt has failed.
  try {
    for (int i = 0; i < kWorkerCount; ++i) {
      workers_.push_back(std::make_unique<std::thread>(&ZGetDocThreads::Run, this));
      vell::platform::SetThreadName(*workers_.back(),
                                    "Thread::" + KindName(GetKind()) + "@" + std::to_string(i));
    }
  } catch (...) {
    // No worker is kept when one cannot be created.
    stopped_ = true;
    // Released before joining, since the workers already created need this mutex to see stopped_
    // and leave Run.
    lock.unlock();
    cv_.notify_all();
    JoinWorkers();
    throw;
  }
}

void ZGetDocThreads::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (workers_.empty())
      return;
    // Set under the mutex so that a worker between testing its wait condition and going to sleep
    // cannot miss the notification.
    stopped_ = true;
  }
  cv_.notify_all();
  JoinWorkers();
}

// Call it with mutex_ released and from outside the workers: they need the mutex to finish, and a
// thread cannot join itself.
void ZGetDocThreads::JoinWorkers() {
  for (std::unique_ptr<std::thread>& worker : workers_) {
    if (worker->joinable())
      worker->join();
  }
  workers_.clear();
}

void ZGetDocThreads::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // In free mode the condition holds at once and SleepInterval alone paces the loop. Otherwise
      // workers sleep until something is pending; the count is not lowered here, so a count of 1
      // can let several workers poll.
      cv_.wait(lock, [this] { return stopped_ || mode_ == kThreadModeFree || pending_ > 0; });
      if (stopped_)
        return;
    }
    DoWork();
    SleepInterval();
  }
}

void ZGetDocThreads::DoWork() {
  const std::shared_ptr<ZClient>& connection = client();
  if (!connection || !connection->IsConnected() || IsStopped())
    return;
  pilot_types_v2::DocumentResult reply;
  if (!connection->GetCapturedDocument(reply, MakeRequest("")))
    return;
  // Returns without touching the pending count, so on-demand workers keep polling for the
  // document.
  if (reply.result.error == kDocumentResultNothingReady || reply.documents.empty())
    return;

  CaptureTasksManager* tasks = CaptureTasksManager::Instance();
  std::vector<SDocumentInfo> documents;
  documents.reserve(reply.documents.size());
  for (pilot_types_v2::Document& wire_document : reply.documents) {
    // Filled in before the conversion, which copies the id into the record used for the task
    // update and the event.
    if (wire_document.capture_id.empty())
      wire_document.capture_id = tasks->GetCurrentCaptureId();
    SDocumentInfo document = ConvertDocument(&wire_document);
    tasks->UpdateCaptureTaskState(document.capture_id, document.item_id, document.task_id,
                                  HasPageImage(document) ? TASK_STATE_DONE : TASK_STATE_DONE_EMPTY);
    documents.push_back(std::move(document));
  }
  ZNotifyCenter::Instance()->OnDocuments(&documents);
  // Conversion empties the page images but leaves the reply's vector at its size, so a reply of 2
  // documents consumes 2.
  ConsumePending(static_cast<int32_t>(reply.documents.size()));
}

// Keeps page order: page i comes from document_datas[i]. The caller must not rely on the wire
// document's image data afterwards.
SDocumentInfo ZGetDocThreads::ConvertDocument(pilot_types_v2::Document* document) {
  SDocumentInfo result;
  result.item_id = document->item_id;
  result.task_id = document->task_id;
  result.capture_id = document->capture_id;
  result.pages.resize(document->document_datas.size());
  for (size_t i = 0; i < document->document_datas.size(); ++i) {
    pilot_types_v2::DocumentData& data = document->document_datas[i];
    SDocumentPage& page = result.pages[i];
    page.image_data = std::move(data.image_data);
    page.width = data.width;
    page.height = data.height;
    page.pixel_format = data.pixel_format;
    page.page_id = data.page_id;
    page.qrcodes.reserve(data.qrcodes.size());
    for (const pilot_types_v2::QRCode& code : data.qrcodes)
      page.qrcodes.push_back(ToDocumentQRCode(code));
  }
  result.outside_qrcodes.reserve(document->outside_document_qrcodes.size());
  for (const pilot_types_v2::QRCode& code : document->outside_document_qrcodes)
    result.outside_qrcodes.push_back(ToDocumentQRCode(code));
  return result;
}

}  // namespace pilot

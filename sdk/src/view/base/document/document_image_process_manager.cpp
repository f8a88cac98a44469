/*
 * Runs image scaling and rotation on a pool of threads fed by one queue. PostTask wraps a request
 * in a ZoomTask, which Enqueue numbers and queues; WorkerLoop computes the result outside the
 * queue lock, notifies the observers and then marks the token done. A task without an image is the
 * stop signal, which is why PostTask turns absent images away. Start and Stop change the worker
 * list without a lock, so calls to them must not overlap.
 */
#include "view/base/document/document_image_process_manager.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "platform/thread_name.h"

namespace vell {
namespace {

// One counter for the process, advanced under the queue mutex for every queued task.
int32_t g_sequence = 0;

}  // namespace

bool DocumentImageProcessManager::Token::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex);
  if (timeout_ms < 0) {
    condition.wait(lock, [this] { return is_done; });
    return true;
  }
  // Returns the predicate's final value, so a task that finishes right at the deadline still
  // counts as done; a timeout of 0 merely polls.
  return condition.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return is_done; });
}

bool DocumentImageProcessManager::Token::done() {
  std::lock_guard<std::mutex> lock(mutex);
  return is_done;
}

DocumentImageProcessManager* DocumentImageProcessManager::Instance() {
  return LazyInstance<DocumentImageProcessManager>::Get(
      [] { return new DocumentImageProcessManager(); });
}

DocumentImageProcessManager* DocumentImageProcessManager::InstanceIfExists() {
  return LazyInstance<DocumentImageProcessManager>::GetIfExists();
}

DocumentImageProcessManager::DocumentImageProcessManager() {
  if (workers_.empty()) {
    running_ = true;
    CHECK(Start()) << "failed to start document zoom thread";
  }
}

DocumentImageProcessManager::~DocumentImageProcessManager() {
  Stop();
}

std::shared_ptr<DocumentImageProcessManager::Token> DocumentImageProcessManager::PostTask(
    std::shared_ptr<DocumentImage> image, const QSize& size, DocumentImage::Flag flag,
    double rotation, void* context) {
  if (!image || !image->IsValid())
    return nullptr;
  ZoomTask task;
  task.image = std::move(image);
  task.size = size;
  task.rotation = rotation;
  task.flag = flag;
  task.token = std::make_shared<Token>();
  task.token->context = context;
  std::shared_ptr<Token> token = task.token;
  Enqueue(std::move(task));
  return token;
}

void DocumentImageProcessManager::Enqueue(ZoomTask task) {
  {
    // Numbering and pushing under one lock makes sequence order equal queue order. Results can
    // still arrive out of order, as a later task may finish first on another worker.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    {
      std::lock_guard<std::mutex> token_lock(task.token->mutex);
      task.token->sequence = ++g_sequence;
    }
    queue_.push_back(std::move(task));
  }
  queue_condition_.notify_one();
}

void DocumentImageProcessManager::ClearTasks() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // A poster already blocked on a dropped token without a timeout stays blocked.
  queue_.clear();
}

void DocumentImageProcessManager::AddObserver(Observer* observer) {
  observers_.AddObserver(observer);
}

void DocumentImageProcessManager::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
}

bool DocumentImageProcessManager::Start() {
  // Ends the current workers first, so a call on a running pool replaces its threads instead of
  // adding to them.
  Stop();
  // Must come before the threads are created: a worker that saw false would leave its loop at
  // once.
  running_ = true;
  for (size_t i = 0; i < kWorkerCount; ++i) {
    workers_.emplace_back([this] { WorkerLoop(); });
    platform::SetThreadName(workers_.back(), "zoom task thread " + std::to_string(i + 1));
  }
  return workers_.size() == kWorkerCount;
}

// A busy worker sees running_ false at its next loop test and leaves without a stop task. An idle
// one is blocked on the queue, which the flag does not wake, so it needs a task. No worker takes
// more than one further task, so one stop task per worker is enough.
void DocumentImageProcessManager::Stop() {
  if (workers_.empty())
    return;
  for (size_t i = 0; i < workers_.size(); ++i) {
    running_ = false;
    ZoomTask stop;
    stop.token = std::make_shared<Token>();
    Enqueue(std::move(stop));
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable())
      worker.join();
  }
  workers_.clear();
  // Stop tasks that no worker took would end the next Start's workers at once.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // Tasks with an image are kept, and a later Start's workers pick them up.
  for (auto it = queue_.begin(); it != queue_.end();)
    it = it->image ? it + 1 : queue_.erase(it);
}

void DocumentImageProcessManager::WorkerLoop() {
  LOG(INFO) << "zoom task thread started now";
  while (running_) {
    ZoomTask task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_condition_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!task.image)
      break;
    // Stays null when the size is below 1 on either side and the rotation is 0; the observers are
    // then called with a null result.
    std::shared_ptr<DocumentImage> result;
    if (task.size.width() >= 1 && task.size.height() >= 1)
      result = task.image->Scaled(task.size, task.flag);
    // A rotation that is not a number counts as not 0.
    if (task.rotation != 0 || task.rotation != task.rotation)
      result = (result ? result : task.image)->Rotated(task.rotation);
    // The size of the posted image as it is, not its source_size().
    const QSize source_size = task.image->GetSize();
    observers_.Notify(&Observer::OnImageProcessed, result, task.size, task.token, task.flag,
                      task.rotation, source_size);
    {
      // Set after the observers have been called, so whoever returns from Wait knows that the
      // notification is over.
      std::lock_guard<std::mutex> lock(task.token->mutex);
      task.token->is_done = true;
    }
    task.token->condition.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterTaskMs));
  }
  LOG(INFO) << "zoom task thread quit now";
}

}  // namespace vell

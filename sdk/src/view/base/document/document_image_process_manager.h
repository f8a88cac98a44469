// Scales and rotates page images off the Qt main thread on four workers.
//
//   auto token = DocumentImageProcessManager::Instance()->PostTask(
//       image, QSize(240, 340), DocumentImage::kSmooth, 0, this);
//   // ... later, on a worker: observer->OnImageProcessed(result, size, token, flag, ...)
//
// A poster gets a token at once; a worker makes the scaled (exactly the size, aspect ratio not
// kept) and rotated copy and hands it, with the task's token, to every registered observer,
// under the observer list's mutex and on the worker thread. Tokens carry a process-wide
// sequence number so an observer can drop results older than its latest request. Each worker
// pauses 10 ms after a task. Stop leaves queued tasks unprocessed, their tokens never done.
// Lazy singleton; any thread may post.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_PROCESS_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_PROCESS_MANAGER_H_

#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/observers.h"
#include "view/base/document/document_image.h"

namespace vell {

class DocumentImageProcessManager {
 public:
  struct Token {
    // Waits at most `timeout_ms` (forever when negative) for the task; true when it is done.
    bool Wait(int timeout_ms = -1);
    bool done();

    std::mutex mutex;
    std::condition_variable condition;
    bool is_done = false;
    int32_t sequence = -1;
    void* context = nullptr;
  };

  class Observer {
   public:
    virtual ~Observer() = default;
    // Runs on a worker, with the observer list's mutex held: hand the result over to the
    // observer's own thread; never add or remove observers from here.
    virtual void OnImageProcessed(std::shared_ptr<DocumentImage> result, const QSize& size,
                                  std::shared_ptr<Token> token, DocumentImage::Flag flag,
                                  double rotation, const QSize& source_size) = 0;
  };

  static DocumentImageProcessManager* Instance();
  static DocumentImageProcessManager* InstanceIfExists();

  // Empty (nothing queued) when `image` is absent or has no pixels.
  std::shared_ptr<Token> PostTask(std::shared_ptr<DocumentImage> image, const QSize& size,
                                  DocumentImage::Flag flag, double rotation, void* context);
  // Drops every queued task no worker has taken; their tokens are never done.
  void ClearTasks();

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  // Start restarts the four workers (true when all four run); Stop queues one stop task per
  // worker and joins them.
  bool Start();
  void Stop();

  bool running() const { return running_.load(); }

  virtual ~DocumentImageProcessManager();

 private:
  struct ZoomTask {
    std::shared_ptr<DocumentImage> image;  // null for a stop task
    QSize size;
    double rotation = 0;
    std::shared_ptr<Token> token;
    DocumentImage::Flag flag = DocumentImage::kFast;
  };

  static constexpr size_t kWorkerCount = 4;
  static constexpr int kPauseAfterTaskMs = 10;

  DocumentImageProcessManager();
  void Enqueue(ZoomTask task);
  void WorkerLoop();

  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<ZoomTask> queue_;
  std::vector<std::thread> workers_;
  std::atomic<bool> running_{true};
  ObserverList<Observer> observers_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_PROCESS_MANAGER_H_

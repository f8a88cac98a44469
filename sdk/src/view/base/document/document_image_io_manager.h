// Reads and writes page image files on four worker threads, for the disk cache.
//
//   auto io = vell::DocumentImageIOManager::Instance();
//   io->WriteImage(image, path, /*wait=*/true, bytes);    // the received bytes, verbatim
//   auto copy = io->ReadImage(path, QSize(320, 240), 0);  // decoded at exactly that size
//
// Tasks are taken in posting order; each has a completion token the poster may wait on. A
// worker pauses 100 ms after every task, after it has woken the poster. Per file path the
// manager remembers whether a write is running or has finished, so a read never decodes a
// file that is still being written: such a read gives no image, and the first read after the
// write clears the path's state.
//
// A write stores the given bytes as they are; without bytes it saves the image as PNG (the path
// has no extension, the reader detects the format from the content). A failed write logs
// "failed to write document to <path>" and removes what it created or truncated; the poster
// is never told (WriteImage is always true).
//
// Ownership and threads: a lazy singleton (Instance), destroyed by the at-exit manager, which
// runs Stop: every task posted before it is carried out, later ones are refused. The
// application object's destructor runs Stop as well (a Qt post routine), since Qt's image
// input and output cannot be used once the process has begun to exit. Any thread may call;
// each poster blocks on its own token only.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_IO_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_IO_MANAGER_H_

#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "view/base/document/document_image.h"

namespace vell {

template <typename T>
class LazyInstance;
class DocumentImageIOManagerTestPeer;

class DocumentImageIOManager {
 public:
  enum Kind : int32_t { kWrite = 0, kRead = 1, kStop = 2 };

  // Path states.
  static constexpr int32_t kWriteRunning = 0;
  static constexpr int32_t kWritten = 2;

  static constexpr size_t kWorkerCount = 4;
  static constexpr int kPauseAfterTaskMs = 100;

  // The completion record of one task, shared by the poster and the worker.
  class Token {
   public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    // Blocks, without a time limit, until the task has run.
    void Wait();
    bool done() const;
    // The image a read produced; empty for writes and for reads that found nothing.
    std::shared_ptr<DocumentImage> result() const;

   private:
    friend class DocumentImageIOManager;
    void Complete(std::shared_ptr<DocumentImage> result);

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
    std::shared_ptr<DocumentImage> result_;
  };

  static DocumentImageIOManager* Instance();
  static DocumentImageIOManager* InstanceIfExists();

  DocumentImageIOManager(const DocumentImageIOManager&) = delete;
  DocumentImageIOManager& operator=(const DocumentImageIOManager&) = delete;

  // The file at `path` decoded at exactly `size` (full size unless both sides are positive),
  // rotated by `rotation` degrees unless it is 0. Empty at once, with nothing queued, when no
  // such file-system entry exists; empty when the file is being written, cannot be decoded,
  // or the manager has stopped. Blocks until the read has run.
  std::shared_ptr<DocumentImage> ReadImage(const std::string& path,
                                           const QSize& size,
                                           double rotation);

  // Queues a write of `bytes` (or, when they are absent or empty, of `image` as PNG) to
  // `path`; with `wait` set returns once it has run. Always true, also when the write fails
  // or the manager has stopped (then nothing is written).
  bool WriteImage(std::shared_ptr<DocumentImage> image,
                  const std::string& path,
                  bool wait,
                  std::shared_ptr<std::string> bytes);

  // Queues one task; empty once Stop has begun. `wake_all` wakes every worker instead of one.
  std::shared_ptr<Token> PostTask(Kind kind,
                                  std::shared_ptr<DocumentImage> image,
                                  const std::string& path,
                                  const QSize& size,
                                  double rotation,
                                  std::shared_ptr<std::string> bytes,
                                  bool wake_all);

  // Starts the four workers "document io thread 1" to "4" (nothing when they run already).
  void Start();
  // Refuses new tasks, lets the workers carry out everything queued so far, and joins them.
  void Stop();

 private:
  struct IOTask {
    QSize size;
    std::string path;
    std::shared_ptr<DocumentImage> image;
    std::shared_ptr<std::string> bytes;
    std::shared_ptr<Token> token;
    Kind kind = kWrite;
    double rotation = 0;
    bool delete_after_run = true;
  };

  friend class LazyInstance<DocumentImageIOManager>;
  friend class DocumentImageIOManagerTestPeer;

  DocumentImageIOManager();
  ~DocumentImageIOManager();

  void Run(size_t number);
  std::shared_ptr<DocumentImage> Read(const IOTask& task);
  bool Write(const IOTask& task);
  void SetPathState(const std::string& path, int32_t state);

  std::mutex lifecycle_mutex_;  // serialises Start and Stop
  std::deque<std::unique_ptr<IOTask>> queue_;
  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  bool running_ = true;
  std::vector<std::thread> workers_;
  const size_t worker_count_ = kWorkerCount;
  bool stopped_ = false;
  std::map<std::string, int32_t> path_states_;
  std::mutex path_state_mutex_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_IMAGE_IO_MANAGER_H_

/*
 * Serves reads and writes of page images from a single queue. A request becomes an IOTask with a
 * Token; a worker takes it from the front, runs Read or Write and completes the token, on which
 * the poster may block. Separate mutexes cover starting and stopping, the queue with its flags,
 * and the per-path write states, and a worker holds none of them during file work. Stop puts its
 * stop tasks behind the real ones, so the queue drains before the workers end.
 */
#include "view/base/document/document_image_io_manager.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "platform/thread_name.h"

namespace vell {
namespace {

constexpr char kWorkerThreadName[] = "document io thread ";

QString LocalPath(const std::string& path) {
  return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

// Writes `size` bytes to `file`, which is open; true when every byte went out.
bool WriteAll(QFile& file, const char* data, qint64 size) {
  return file.write(data, size) == size;
}

// Encoded in memory, so that a failing file never stops the encoder half-way.
bool EncodePng(const QImage& image, QByteArray* png) {
  QBuffer buffer(png);
  return buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
}

}  // namespace

void DocumentImageIOManager::Token::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate lets a Wait that begins after Complete return at once, and it absorbs spurious
  // wake-ups.
  condition_.wait(lock, [this] { return done_; });
}

bool DocumentImageIOManager::Token::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

std::shared_ptr<DocumentImage> DocumentImageIOManager::Token::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

// Stores the result and the flag under one lock, so a thread released from Wait finds result()
// already set. The notification follows the unlock, so a woken thread does not run straight into a
// held mutex.
void DocumentImageIOManager::Token::Complete(std::shared_ptr<DocumentImage> result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
    done_ = true;
  }
  condition_.notify_all();
}

DocumentImageIOManager* DocumentImageIOManager::Instance() {
  return LazyInstance<DocumentImageIOManager>::Get([] { return new DocumentImageIOManager(); });
}

DocumentImageIOManager* DocumentImageIOManager::InstanceIfExists() {
  return LazyInstance<DocumentImageIOManager>::GetIfExists();
}

namespace {

// Called by the application object's destructor: Qt's image readers and writers rely on
// statics of Qt's that go at the process's exit, before an at-exit run that follows the
// application object (a host that exits without uninitialising) destroys this manager. So the
// workers finish what is queued while Qt is still whole, and later tasks are refused.
void StopWithTheApplication() {
  if (DocumentImageIOManager* io = DocumentImageIOManager::InstanceIfExists())
    io->Stop();
}

}  // namespace

DocumentImageIOManager::DocumentImageIOManager() {
  qAddPostRoutine(&StopWithTheApplication);
  Start();
}

DocumentImageIOManager::~DocumentImageIOManager() {
  // Unregistered so that an application object destroyed later does not call the routine on behalf
  // of a manager that is gone.
  qRemovePostRoutine(&StopWithTheApplication);
  // If the post routine has stopped the workers already, workers_ is empty and this returns at
  // once.
  Stop();
}

// Also works after a Stop: clearing stopped_ makes PostTask accept tasks again. The flags are
// reset before the first thread is created.
void DocumentImageIOManager::Start() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (!workers_.empty())
    return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    running_ = true;
    stopped_ = false;
  }
  workers_.reserve(worker_count_);
  for (size_t number = 1; number <= worker_count_; ++number) {
    workers_.emplace_back(&DocumentImageIOManager::Run, this, number);
    platform::SetThreadName(workers_.back(), kWorkerThreadName + std::to_string(number));
  }
}

// Setting stopped_ under the queue mutex draws the line: whatever PostTask queued earlier lies
// ahead of the stop tasks and is taken first. A worker returns after one stop task, so one is
// queued per worker. A second caller blocks on the lifecycle mutex until the first has joined the
// threads, then finds no workers. It must not run on a worker, which would have to join itself.
void DocumentImageIOManager::Stop() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (workers_.empty())
    return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stopped_ = true;
  }
  for (std::thread& worker : workers_) {
    if (!worker.joinable())
      continue;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      running_ = false;
      auto task = std::make_unique<IOTask>();
      task->kind = kStop;
      task->token = std::make_shared<Token>();
      queue_.push_back(std::move(task));
    }
    queue_condition_.notify_one();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable())
      worker.join();
  }
  workers_.clear();
}

std::shared_ptr<DocumentImage> DocumentImageIOManager::ReadImage(const std::string& path,
                                                                 const QSize& size,
                                                                 double rotation) {
  std::error_code error;
  // The error_code overload reports a failed lookup without throwing, and such a failure counts as
  // a missing file. The check runs on the caller's thread, ahead of the queue, so a page whose
  // first write is still queued gives no image even though that write was posted earlier.
  if (!std::filesystem::exists(std::filesystem::path(path), error) || error)
    return nullptr;
  auto token = PostTask(kRead, nullptr, path, size, rotation, nullptr, false);
  if (!token)
    return nullptr;
  token->Wait();
  return token->result();
}

bool DocumentImageIOManager::WriteImage(std::shared_ptr<DocumentImage> image,
                                        const std::string& path,
                                        bool wait,
                                        std::shared_ptr<std::string> bytes) {
  auto token = PostTask(kWrite, std::move(image), path, QSize(0, 0), 0, std::move(bytes), false);
  // After Stop the token is null and there is nothing to wait for.
  if (token && wait)
    token->Wait();
  return true;
}

std::shared_ptr<DocumentImageIOManager::Token> DocumentImageIOManager::PostTask(
    Kind kind,
    std::shared_ptr<DocumentImage> image,
    const std::string& path,
    const QSize& size,
    double rotation,
    std::shared_ptr<std::string> bytes,
    bool wake_all) {
  std::shared_ptr<Token> token;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Checked in the same critical section as the push, so no task can land behind the stop tasks,
    // where no worker would be left to complete its token and Wait would block for good.
    if (stopped_)
      return nullptr;
    auto task = std::make_unique<IOTask>();
    task->size = size;
    task->path = path;
    task->image = std::move(image);
    task->bytes = std::move(bytes);
    task->kind = kind;
    task->rotation = rotation;
    task->delete_after_run = true;
    task->token = std::make_shared<Token>();
    // Copied before the task moves into the queue: once the lock is released a worker may already
    // have run and destroyed the task.
    token = task->token;
    queue_.push_back(std::move(task));
  }
  if (wake_all)
    queue_condition_.notify_all();
  else
    queue_condition_.notify_one();
  return token;
}

void DocumentImageIOManager::Run(size_t number) {
  LOG(INFO) << "document IO " << number << " started";
  for (;;) {
    std::unique_ptr<IOTask> task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_condition_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!task || task->kind == kStop) {
      LOG(INFO) << "document IO " << number << " received a stop task ";
      LOG(INFO) << "document IO " << number << " stopped";
      if (task && task->token)
        task->token->Complete(nullptr);
      return;
    }
    std::shared_ptr<DocumentImage> result;
    if (task->kind == kRead) {
      result = Read(*task);
    } else if (!Write(*task)) {
      LOG(ERROR) << "failed to write document to " << task->path;
    }
    // The task is destroyed before its token completes, so the worker has dropped its references
    // to the image and the bytes by the time a waiting poster resumes.
    std::shared_ptr<Token> token = std::move(task->token);
    task.reset();
    if (token)
      token->Complete(std::move(result));
    // The pause follows completion and holds no lock, so posters do not wait for it. It limits a
    // worker to about ten tasks a second, and four workers to about forty.
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterTaskMs));
  }
}

std::shared_ptr<DocumentImage> DocumentImageIOManager::Read(const IOTask& task) {
  if (task.path.empty())
    return nullptr;
  {
    // Queue order alone does not keep a read apart from the write before it, since another worker
    // may take the read while the write runs. The state map turns such a read away once the write
    // has marked the path. A path without an entry is simply loaded.
    std::lock_guard<std::mutex> lock(path_state_mutex_);
    auto found = path_states_.find(task.path);
    if (found != path_states_.end()) {
      if (found->second != kWritten)
        return nullptr;
      path_states_.erase(found);
    }
  }
  return DocumentImage::LoadFromFile(task.path, task.size, task.rotation);
}

bool DocumentImageIOManager::Write(const IOTask& task) {
  // An image with pixels is required even when bytes are supplied and the image itself is not
  // encoded.
  if (!task.image || !task.image->IsValid())
    return false;
  // From here each way out passes the kWritten call at the end, failed writes included. A path
  // left at kWriteRunning would make its reads return null until another write finished.
  SetPathState(task.path, kWriteRunning);
  // Without bytes the page is stored as a PNG; the reader detects it by its content.
  QByteArray png;
  const bool has_bytes = task.bytes && !task.bytes->empty();
  bool written = has_bytes || EncodePng(*task.image->image(), &png);
  if (written) {
    // Unbuffered, so that a short write (a full disk, a file size limit) is seen here.
    QFile file(LocalPath(task.path));
    written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    if (written) {
      written = has_bytes
                    ? WriteAll(file, task.bytes->data(), static_cast<qint64>(task.bytes->size()))
                    : WriteAll(file, png.constData(), png.size());
      file.close();
      // A cut-off page must not be read back as if it were whole.
      if (!written)
        file.remove();
    }
  }
  SetPathState(task.path, kWritten);
  return written;
}

void DocumentImageIOManager::SetPathState(const std::string& path, int32_t state) {
  std::lock_guard<std::mutex> lock(path_state_mutex_);
  // Inserts or overwrites, so rewriting a path puts it back to kWriteRunning.
  path_states_[path] = state;
}

}  // namespace vell

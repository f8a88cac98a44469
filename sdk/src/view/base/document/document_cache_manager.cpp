/*
 * Serves decoded pages from one map that callers, the loader threads and the trimming thread
 * share. A request that misses puts a placeholder in the map and a task in the queue; a loader
 * moves that task to the in-progress list, reads the disk cache, fills the same entry and signals
 * it. The queue, the in-progress list and the map each have their own mutex, and no two of these
 * are held at once, so they need no locking order. The byte count in memory_in_use_ changes
 * together with the map under cache_mutex_, and the trimmer relies on that count.
 */
#include "view/base/document/document_cache_manager.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "platform/thread_name.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/document_storage_manager.h"
#include "view/base/model_meta_types.h"

namespace vell {
namespace {

constexpr char kLoaderThreadName[] = "load document cache";
constexpr char kTrimmerThreadName[] = "optimize memory usage thread";

bool IsPositive(const QSize& size) {
  return size.width() > 0 && size.height() > 0;
}

// Rotations in a strict weak order: numbers by value, every NaN after them and equal to each
// other, so a NaN rotation cannot break the map's order.
std::tuple<bool, double> RotationOrder(double rotation) {
  return std::isnan(rotation) ? std::make_tuple(true, 0.0) : std::make_tuple(false, rotation);
}

// Compares through RotationOrder because NaN == NaN is false: with plain equality a task with a
// NaN rotation would never match its own twin, nor be found again by RemoveInProgress.
bool SameRotation(double a, double b) {
  return RotationOrder(a) == RotationOrder(b);
}

}  // namespace

bool DocumentCacheManager::CacheKey::operator<(const CacheKey& other) const {
  // The product is taken in 64 bits, since 50000 x 50000 is 2,500,000,000 and would overflow an
  // int. Sizes of equal area, such as 100 x 200 and 200 x 100, are told apart by the width that
  // follows.
  const int64_t area = static_cast<int64_t>(size.width()) * size.height();
  const int64_t other_area = static_cast<int64_t>(other.size.width()) * other.size.height();
  // The tuples hold references to temporaries such as size.width(). These live until the end of
  // the full expression, so the comparison must stay in one statement; a tuple kept in a variable
  // would dangle.
  return std::forward_as_tuple(document_id, area, size.width(), size.height(), flag,
                               RotationOrder(rotation)) <
         std::forward_as_tuple(other.document_id, other_area, other.size.width(),
                               other.size.height(), other.flag, RotationOrder(other.rotation));
}

// The item id is left out, so two items that ask for the same page at the same size share one
// load. A stop task matches nothing, not even another stop task.
bool DocumentCacheManager::LoadTask::SameLoad(const LoadTask& other) const {
  return !stop && !other.stop && document_id == other.document_id && size == other.size &&
         flag == other.flag && SameRotation(rotation, other.rotation);
}

DocumentCacheManager* DocumentCacheManager::Instance() {
  return LazyInstance<DocumentCacheManager>::Get([] { return new DocumentCacheManager(); });
}

DocumentCacheManager* DocumentCacheManager::InstanceIfExists() {
  return LazyInstance<DocumentCacheManager>::GetIfExists();
}

DocumentCacheManager::DocumentCacheManager() {
  // Signals cross to the main thread queued, so the object lives on the application's thread
  // even when a worker asked for it first.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "DocumentCacheManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  RegisterModelMetaTypes();
  // Made before the threads start, so that they are destroyed after the cache at exit and no
  // loader ever recreates one of them.
  DocumentMetadataManager::Instance();
  DocumentStorageManager::Instance();
  DocumentImageIOManager::Instance();

  // The threads start only here, in the constructor's body, when the mutexes, flags and containers
  // they use have already been initialised.
  trimmer_ = std::thread(&DocumentCacheManager::TrimLoop, this);
  platform::SetThreadName(trimmer_, kTrimmerThreadName);
  loaders_.reserve(kLoaderCount);
  for (size_t number = 1; number <= kLoaderCount; ++number) {
    loaders_.emplace_back(&DocumentCacheManager::LoaderLoop, this);
    platform::SetThreadName(loaders_.back(), kLoaderThreadName + std::to_string(number));
  }
  DocumentImageProcessManager::Instance()->AddObserver(this);
}

DocumentCacheManager::~DocumentCacheManager() {
  trimming_running_ = false;
  if (trimmer_.joinable())
    trimmer_.join();
  // An idle loader waits for a queue item and does not look at loaders_running_, so the flag alone
  // would not wake it. Once the flag is cleared a loader takes at most one more item, a load or a
  // stop, and then leaves, so one stop for each loader is enough even behind queued loads. Loads
  // still in the queue are dropped.
  for (std::thread& loader : loaders_) {
    if (!loader.joinable())
      continue;
    loaders_running_ = false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      LoadTask stop;
      stop.stop = true;
      queue_.push_back(std::move(stop));
    }
    queue_condition_.notify_one();
  }
  // Joining needs its own loop. If each loader were joined right after its stop was queued,
  // another idle loader could take that stop, and the joined one would wait forever.
  for (std::thread& loader : loaders_) {
    if (loader.joinable())
      loader.join();
  }
  if (DocumentImageProcessManager* scaling = DocumentImageProcessManager::InstanceIfExists())
    scaling->RemoveObserver(this);
  std::lock_guard<std::mutex> lock(cache_mutex_);
  cache_.clear();
}

// Takes effect at the next trimming pass. Lowering the limit frees nothing at once: each pass
// removes at most one entry.
void DocumentCacheManager::SetMemoryLimit(int64_t bytes) {
  memory_limit_.store(bytes);
}

bool DocumentCacheManager::AddDocument(std::shared_ptr<DocumentData> document_data,
                                       std::shared_ptr<std::string> bytes) {
  if (!document_data || !document_data->IsValid()) {
    LOG(ERROR) << "failed to add document to cache, invalid document";
    return false;
  }
  // The id is copied first because document_data is moved into Save, and the error line below
  // still needs it. Nothing enters cache_ here; a decoded copy is made when GetDocumentCache first
  // asks for one.
  const std::string document_id = document_data->GetDocumentId();
  if (!DocumentStorageManager::Instance()->Save(std::move(document_data), QSize(0, 0), true,
                                                std::move(bytes))) {
    LOG(ERROR) << "failed to add document to storage for document id " << document_id;
    return false;
  }
  return true;
}

std::shared_ptr<DocumentCache> DocumentCacheManager::GetDocumentCache(
    const std::string& item_id,
    const std::string& document_id,
    const QSize& size,
    Flag flag,
    double rotation) {
  if (document_id.empty() || !IsPositive(size))
    return nullptr;
  const CacheKey key{document_id, size, flag, rotation};
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto found = cache_.find(key);
    if (found != cache_.end()) {
      found->second->Touch();
      return found->second;
    }
  }
  LoadTask task;
  task.item_id = item_id;
  task.document_id = document_id;
  task.size = size;
  task.flag = flag;
  task.rotation = rotation;
  // Another thread may have queued the same load since the lookup above, so the map is read again.
  // The result is null when that load has meanwhile failed and its entry is gone.
  if (IsQueuedOrLoading(task)) {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto found = cache_.find(key);
    return found == cache_.end() ? nullptr : found->second;
  }
  std::shared_ptr<DocumentMetadata> metadata =
      DocumentMetadataManager::Instance()->Get(document_id);
  if (!metadata) {
    LOG(ERROR) << "failed to get document metadata for document id " << document_id;
    return nullptr;
  }
  std::shared_ptr<DocumentCache> placeholder;
  {
    // Two threads can both miss the first lookup and get this far. Looking again and inserting
    // under one lock lets only one of them add the placeholder and queue the load; the other
    // returns the entry it finds.
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto found = cache_.find(key);
    if (found != cache_.end())
      return found->second;
    // The null image makes the placeholder invalid, so it counts no bytes and TrimOnce passes over
    // it while its load is pending.
    placeholder = DocumentCache::Create(
        DocumentData::Create(item_id, document_id, metadata->task_id, metadata->capture_id, nullptr,
                             size, QSize(0, 0)),
        size);
    cache_.emplace(key, placeholder);
  }
  {
    // The task is queued after the placeholder is in the map, so the loader finds that entry and
    // fills the very object the caller holds.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  queue_condition_.notify_one();
  return placeholder;
}

void DocumentCacheManager::OnImageProcessed(std::shared_ptr<DocumentImage>,
                                            const QSize&,
                                            std::shared_ptr<DocumentImageProcessManager::Token>,
                                            DocumentImage::Flag,
                                            double,
                                            const QSize&) {}

// The answer is only a snapshot. A task that a loader has popped but not yet listed is in neither
// container; the second map lookup in GetDocumentCache covers that moment, because its placeholder
// is already there.
bool DocumentCacheManager::IsQueuedOrLoading(const LoadTask& task) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    for (const LoadTask& queued : queue_) {
      if (queued.SameLoad(task))
        return true;
    }
  }
  std::lock_guard<std::mutex> lock(in_progress_mutex_);
  for (const LoadTask& loading : in_progress_) {
    if (loading.SameLoad(task))
      return true;
  }
  return false;
}

void DocumentCacheManager::RemoveInProgress(const LoadTask& task) {
  std::lock_guard<std::mutex> lock(in_progress_mutex_);
  for (auto it = in_progress_.begin(); it != in_progress_.end(); ++it) {
    // SameLoad ignores the item id, so it is compared here too, and just one match is erased: an
    // equal load running for another item stays listed.
    if (it->item_id == task.item_id && it->SameLoad(task)) {
      in_progress_.erase(it);
      return;
    }
  }
}

void DocumentCacheManager::LoaderLoop() {
  LOG(INFO) << "load document cache loop running";
  while (loaders_running_) {
    LoadTask task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      // The predicate handles spurious wakeups and also tasks queued before this thread began to
      // wait, whose notification it missed.
      queue_condition_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (task.stop)
      break;
    {
      std::lock_guard<std::mutex> lock(in_progress_mutex_);
      in_progress_.push_back(task);
    }
    // The disk is read with no mutex held, so lookups and the other loaders go on meanwhile.
    std::shared_ptr<DocumentData> loaded =
        DocumentStorageManager::Instance()->Load(task.item_id, task.document_id, task.size);
    // Erasing the entry lets a later request start a new load. Callers that already hold the
    // placeholder keep it, but it never becomes ready.
    if (!loaded) {
      RemoveInProgress(task);
      std::lock_guard<std::mutex> lock(cache_mutex_);
      if (!task.document_id.empty() && task.size.isValid()) {
        auto found = cache_.find(CacheKey{task.document_id, task.size, task.flag, task.rotation});
        if (found != cache_.end()) {
          if (found->second->IsValid())
            memory_in_use_ -= found->second->GetDocumentData()->GetByteSize();
          cache_.erase(found);
        }
      }
      continue;
    }
    std::shared_ptr<DocumentCache> entry;
    {
      std::lock_guard<std::mutex> lock(cache_mutex_);
      const std::string document_id = loaded->GetDocumentId();
      if (!document_id.empty() && task.size.isValid()) {
        const CacheKey key{document_id, task.size, task.flag, task.rotation};
        auto found = cache_.find(key);
        if (found != cache_.end()) {
          entry = found->second;
          // Replacing a loaded page must swap its bytes in the count: with 300 bytes before and
          // 500 now, memory_in_use_ grows by 200. A placeholder is not valid and has nothing to
          // subtract.
          if (entry->IsValid())
            memory_in_use_ -= entry->GetDocumentData()->GetByteSize();
          // The record first, then ready: a reader that sees ready gets the loaded page.
          entry->SetDocumentData(loaded);
          entry->SetReady(true);
          memory_in_use_ += loaded->GetByteSize();
        } else {
          try {
            entry = DocumentCache::Create(loaded, task.size);
          } catch (const std::bad_alloc&) {
            LOG(ERROR) << "out of memory when create document cache " << document_id << ":"
                       << task.size.width() << "*" << task.size.height();
          }
          // After a failed allocation the entry is null: nothing is stored or signalled, and the
          // loader goes on to its next task.
          if (entry) {
            if (entry->IsValid()) {
              memory_in_use_ += loaded->GetByteSize();
              entry->SetReady(true);
            }
            cache_.emplace(key, entry);
          }
        }
      }
    }
    // Emitted after cache_mutex_ is released, because a directly connected receiver may call
    // GetDocumentCache, which locks that same non-recursive mutex.
    if (entry && entry->IsReady())
      emit DocumentCacheUpdated(entry, task.flag, task.rotation);
    RemoveInProgress(task);
  }
  LOG(INFO) << "load document cache loop quit";
}

void DocumentCacheManager::TrimLoop() {
  while (trimming_running_) {
    // TrimOnce releases cache_mutex_ when it returns, so the sleep does not hold up lookups.
    TrimOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(trim_interval_ms_));
  }
}

void DocumentCacheManager::TrimOnce() {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  if (memory_in_use_ < memory_limit_.load())
    return;
  const int64_t now = WholeSecondsNowMs();
  // Starting at 0 with a strict comparison spares entries touched in the current second. With now
  // at 10000 and times 10000, 8000 and 7000, the ages are 0, 2000 and 3000, and the last is
  // chosen. Among equal ages the first in map order wins.
  int64_t oldest_age = 0;
  auto chosen = cache_.end();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // Only the map holds it, and it is loaded (never a placeholder).
    if (it->second.use_count() != 1 || !it->second->IsValid())
      continue;
    const int64_t age = now - it->second->GetTime();
    if (age > oldest_age) {
      oldest_age = age;
      chosen = it;
    }
  }
  if (chosen == cache_.end())
    return;
  // The bytes are subtracted before the erase, which destroys the entry and makes the iterator
  // invalid. A use count of 1 cannot rise in between, as the map's pointers are copied only under
  // cache_mutex_.
  memory_in_use_ -= chosen->second->GetDocumentData()->GetByteSize();
  cache_.erase(chosen);
}

}  // namespace vell

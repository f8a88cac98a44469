// Shared equipment of the memory-cache tests: the test peers that see the cache's insides, a
// main-thread receiver of DocumentCacheUpdated, and an event-loop wait.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_CACHE_TEST_SUPPORT_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_CACHE_TEST_SUPPORT_H_

#include <QCoreApplication>
#include <QObject>
#include <QStandardPaths>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "view/base/document/document_cache.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/tests/storage_test_support.h"

namespace vell {

class DocumentCacheTestPeer {
 public:
  static void SetTime(DocumentCache& entry, int64_t time_ms) { entry.time_.store(time_ms); }
};

class DocumentCacheManagerTestPeer {
 public:
  using Flag = DocumentCacheManager::Flag;

  static std::unique_lock<std::mutex> LockMap(DocumentCacheManager* cache) {
    return std::unique_lock<std::mutex>(cache->cache_mutex_);
  }
  // Takes the map's mutex.
  static bool Contains(DocumentCacheManager* cache,
                       const std::string& document_id,
                       const QSize& size,
                       Flag flag,
                       double rotation) {
    std::lock_guard<std::mutex> lock(cache->cache_mutex_);
    return cache->cache_.count(DocumentCacheManager::CacheKey{document_id, size, flag, rotation});
  }
  static size_t EntryCount(DocumentCacheManager* cache) {
    std::lock_guard<std::mutex> lock(cache->cache_mutex_);
    return cache->cache_.size();
  }
  // Memory in use, and the sum of the ready entries' byte sizes, read together.
  static std::pair<int64_t, int64_t> Memory(DocumentCacheManager* cache) {
    std::lock_guard<std::mutex> lock(cache->cache_mutex_);
    int64_t ready = 0;
    for (const auto& [key, entry] : cache->cache_) {
      if (entry->IsReady())
        ready += entry->GetDocumentData()->GetByteSize();
    }
    return {cache->memory_in_use_, ready};
  }
  // Loads queued or under way.
  static size_t PendingLoads(DocumentCacheManager* cache) {
    size_t pending = 0;
    {
      std::lock_guard<std::mutex> lock(cache->queue_mutex_);
      pending += cache->queue_.size();
    }
    std::lock_guard<std::mutex> lock(cache->in_progress_mutex_);
    return pending + cache->in_progress_.size();
  }
  static std::vector<std::thread::native_handle_type> LoaderHandles(DocumentCacheManager* cache) {
    std::vector<std::thread::native_handle_type> handles;
    for (std::thread& loader : cache->loaders_)
      handles.push_back(loader.native_handle());
    return handles;
  }
  static std::thread::native_handle_type TrimmerHandle(DocumentCacheManager* cache) {
    return cache->trimmer_.native_handle();
  }
};

namespace cache_test {

// Runs the main thread's event loop until `done` holds; fails the process past a generous
// bound.
inline void WaitUntil(const char* what,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "hang guard: %s did not happen\n", what);
      std::fflush(stderr);
      std::_Exit(3);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the event loop for `duration`, so that anything already queued arrives.
inline void Settle(std::chrono::milliseconds duration = std::chrono::milliseconds(300)) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Update {
  std::shared_ptr<DocumentCache> entry;
  DocumentCacheManager::Flag flag;
  double rotate;
};

// Receives DocumentCacheUpdated on the main thread (queued), as the views do.
class UpdateReceiver {
 public:
  explicit UpdateReceiver(DocumentCacheManager* cache) {
    QObject::connect(cache, &DocumentCacheManager::DocumentCacheUpdated, &context_,
                     [this](std::shared_ptr<DocumentCache> entry, DocumentCacheManager::Flag flag,
                            double rotate) {
                       updates_.push_back({std::move(entry), flag, rotate});
                     });
  }
  const std::vector<Update>& updates() const { return updates_; }
  void Clear() { updates_.clear(); }

 private:
  QObject context_;
  std::vector<Update> updates_;
};

inline std::string CacheRoot() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/cache";
}

// A received page of `picture`, registered and added to the cache (written to the disk cache).
inline std::shared_ptr<DocumentData> AddedPage(DocumentCacheManager* cache,
                                               const std::string& item_id,
                                               const QImage& picture) {
  auto page = storage_test::RegisteredPage(item_id, MakeDocumentId(), picture);
  EXPECT_TRUE(cache->AddDocument(page, storage_test::JpegBytes(picture)));
  return page;
}

}  // namespace cache_test
}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_CACHE_TEST_SUPPORT_H_

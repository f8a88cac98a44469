// The document memory cache: display-ready copies of page images, decoded from the disk cache
// at exactly the size a view draws them, and the door through which every received page enters
// the disk cache.
//
//   auto* cache = vell::DocumentCacheManager::Instance();
//   cache->AddDocument(page, bytes);  // waits for the disk write
//   auto entry = cache->GetDocumentCache(item_id, document_id, QSize(240, 340),
//                                        vell::DocumentCacheManager::kDocumentView, 0);
//   // entry->IsReady() once DocumentCacheUpdated(entry, flag, rotate) has come
//
// A request never waits for the disk: the first one for a key (document id, size, flag,
// rotation) inserts a placeholder entry and queues one load on one of four loaders ("load
// document cache1" to "4"); later requests get the same entry. A loader publishes the loaded
// page into the entry (record first, then ready) and emits DocumentCacheUpdated, with no lock
// held; a load that finds nothing erases the entry silently. The trimming thread ("optimize
// memory usage thread") evicts, every 20 ms, at most one ready entry nobody else holds, the
// longest unused first, while the memory in use is at or above the limit (200 MiB unless
// SetMemoryLimit stores another). Held entries may keep the use above the limit; the limit
// never refuses a load. Flag and rotation are the requester's; the cache only compares them,
// and loaded images are never rotated.
//
// Ownership and threads: a lazy singleton (Instance), a QObject created on the application's
// thread. Its constructor asks for the metadata registry, the disk cache and the input/output
// workers first and registers with the scaling workers last, so the at-exit run destroys it
// (loaders and trimmer joined) before all of them. Any thread may call; DocumentCacheUpdated
// comes on a loader thread (queued to receivers on the main thread).
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_MANAGER_H_

#include <QMetaType>
#include <QObject>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "view/base/document/document_cache.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_image_process_manager.h"

namespace vell {

template <typename T>
class LazyInstance;
class DocumentCacheManagerTestPeer;

class DocumentCacheManager : public QObject, public DocumentImageProcessManager::Observer {
  Q_OBJECT

 public:
  // Chosen by the requester; the cache stores and compares it only.
  enum Flag : int32_t { kDocumentView = 2 };

  static constexpr int64_t kDefaultMemoryLimit = 209715200;
  static constexpr int kTrimIntervalMs = 20;
  static constexpr size_t kLoaderCount = 4;

  static DocumentCacheManager* Instance();
  static DocumentCacheManager* InstanceIfExists();

  DocumentCacheManager(const DocumentCacheManager&) = delete;
  DocumentCacheManager& operator=(const DocumentCacheManager&) = delete;

  // Stored as given, without checks.
  void SetMemoryLimit(int64_t bytes);
  int64_t memory_limit() const { return memory_limit_.load(); }

  // Writes a received page (its encoded bytes, or its image as PNG when there are none) to the
  // disk cache and waits for the write. False, with an ERROR line, for an invalid page or when
  // the disk cache refuses it; a failed file write is only logged by the writer.
  bool AddDocument(std::shared_ptr<DocumentData> document_data, std::shared_ptr<std::string> bytes);

  // The entry of (document id, size, flag, rotation), ready or not; empty for an empty id, a
  // size that is not positive, or a page without metadata (ERROR line).
  std::shared_ptr<DocumentCache> GetDocumentCache(const std::string& item_id,
                                                  const std::string& document_id,
                                                  const QSize& size,
                                                  Flag flag,
                                                  double rotation);

  // The scaling workers' results are not kept: the cache is filled by its own loaders.
  void OnImageProcessed(std::shared_ptr<DocumentImage> result,
                        const QSize& size,
                        std::shared_ptr<DocumentImageProcessManager::Token> token,
                        DocumentImage::Flag flag,
                        double rotation,
                        const QSize& source_size) override;

 signals:
  void DocumentCacheUpdated(std::shared_ptr<vell::DocumentCache> document_cache,
                            vell::DocumentCacheManager::Flag flag,
                            double rotate);

 private:
  struct CacheKey {
    std::string document_id;
    QSize size;
    Flag flag = kDocumentView;
    double rotation = 0;

    // By id, then area, width, height, flag and rotation (NaN after every number).
    bool operator<(const CacheKey& other) const;
  };

  struct LoadTask {
    std::string item_id;
    std::string document_id;
    QSize size;
    Flag flag = kDocumentView;
    double rotation = 0;
    bool stop = false;

    bool SameLoad(const LoadTask& other) const;
  };

  friend class LazyInstance<DocumentCacheManager>;
  friend class DocumentCacheManagerTestPeer;

  DocumentCacheManager();
  ~DocumentCacheManager() override;

  bool IsQueuedOrLoading(const LoadTask& task);
  void RemoveInProgress(const LoadTask& task);
  void LoaderLoop();
  void TrimLoop();
  void TrimOnce();

  std::atomic<int64_t> memory_limit_{kDefaultMemoryLimit};
  int64_t memory_in_use_ = 0;  // guarded by cache_mutex_
  std::atomic<bool> trimming_running_{true};
  const int trim_interval_ms_ = kTrimIntervalMs;
  std::thread trimmer_;
  std::atomic<bool> loaders_running_{true};
  std::vector<std::thread> loaders_;
  std::mutex queue_mutex_;
  std::condition_variable queue_condition_;
  std::deque<LoadTask> queue_;
  std::mutex in_progress_mutex_;
  std::deque<LoadTask> in_progress_;
  std::mutex cache_mutex_;
  std::map<CacheKey, std::shared_ptr<DocumentCache>> cache_;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::DocumentCacheManager::Flag)

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_MANAGER_H_

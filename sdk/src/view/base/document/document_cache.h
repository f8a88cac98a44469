// A display-ready copy of one page image, decoded at exactly a requested size: an entry of
// the document memory cache.
//
// The entry is made before its image is loaded (a placeholder page record) and published
// later: a loader replaces the page record first and then sets ready, both under the entry's
// mutex, so a reader that sees ready always gets the loaded record. The page record is read
// and replaced only through the accessors. `time` (whole seconds, in ms) is refreshed by
// Touch on every lookup and read by the trimming thread. Held through std::shared_ptr.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_H_

#include <QMetaType>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "view/base/document/document_data.h"

namespace vell {

class DocumentCacheTestPeer;

class DocumentCache {
 public:
  static std::shared_ptr<DocumentCache> Create(std::shared_ptr<DocumentData> document_data,
                                               const QSize& size);

  DocumentCache(std::shared_ptr<DocumentData> document_data, const QSize& size);
  DocumentCache(const DocumentCache&) = delete;
  DocumentCache& operator=(const DocumentCache&) = delete;

  std::shared_ptr<DocumentData> GetDocumentData() const;
  void SetDocumentData(std::shared_ptr<DocumentData> document_data);

  // The page record is present and valid.
  bool IsValid() const;
  bool IsReady() const;
  void SetReady(bool ready);
  // Milliseconds since 1970, in whole seconds.
  int64_t GetTime() const { return time_.load(); }
  void Touch();
  // The size that was requested.
  QSize size() const { return size_; }

 private:
  friend class DocumentCacheTestPeer;

  mutable std::mutex mutex_;
  std::shared_ptr<DocumentData> document_data_;
  const QSize size_;
  std::atomic<int64_t> time_;
  std::atomic<bool> ready_{false};
};

// The system clock in whole seconds, as milliseconds since 1970.
int64_t WholeSecondsNowMs();

}  // namespace vell

Q_DECLARE_METATYPE(std::shared_ptr<vell::DocumentCache>)

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_CACHE_H_

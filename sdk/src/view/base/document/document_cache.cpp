/*
 * Holds one document page with its size, a ready flag and a time stamp that Touch renews. The page
 * pointer is swapped and copied under the mutex, so a reader keeps its page even if another
 * replaces it.
 */
#include "view/base/document/document_cache.h"

#include <chrono>
#include <utility>

namespace vell {

int64_t WholeSecondsNowMs() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Cuts off the milliseconds: 1234567 becomes 1234000, so two calls within one second give equal
  // stamps.
  return static_cast<int64_t>(seconds.count()) * 1000;
}

std::shared_ptr<DocumentCache> DocumentCache::Create(std::shared_ptr<DocumentData> document_data,
                                                     const QSize& size) {
  return std::make_shared<DocumentCache>(std::move(document_data), size);
}

DocumentCache::DocumentCache(std::shared_ptr<DocumentData> document_data, const QSize& size)
    : document_data_(std::move(document_data)), size_(size), time_(WholeSecondsNowMs()) {}

std::shared_ptr<DocumentData> DocumentCache::GetDocumentData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_data_;
}

void DocumentCache::SetDocumentData(std::shared_ptr<DocumentData> document_data) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_data_ = std::move(document_data);
}

bool DocumentCache::IsValid() const {
  // Works on a copy, so the page is checked without the lock; GetDocumentData takes the mutex
  // itself.
  std::shared_ptr<DocumentData> page = GetDocumentData();
  return page && page->IsValid();
}

bool DocumentCache::IsReady() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.load();
}

void DocumentCache::SetReady(bool ready) {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_.store(ready);
}

void DocumentCache::Touch() {
  time_.store(WholeSecondsNowMs());
}

}  // namespace vell

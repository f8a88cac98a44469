// The storage of received page images: the interface through which the memory cache saves
// pages and loads them back at the size it needs. DocumentLocalStorage is its one kind.
//
// Ownership and threads: held through std::shared_ptr by DocumentStorageManager. Saves come
// from the document poll threads and the Qt main thread, loads from the memory cache's
// loaders; implementations take any of them at once.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_H_

#include <QObject>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "base/observers.h"
#include "view/base/document/document_data.h"

namespace vell {

class DocumentStorageObserver {
 public:
  virtual ~DocumentStorageObserver() = default;
};

class DocumentStorage : public QObject, public ObserverList<DocumentStorageObserver> {
 public:
  using Observer = DocumentStorageObserver;

  // Kinds of storage.
  static constexpr int32_t kLocal = 1;

  explicit DocumentStorage(int32_t kind) : kind_(kind) {}
  ~DocumentStorage() override = default;

  // A new, unregistered page record of the stored page `document_id` of `item_id`, decoded at
  // `size` (full size unless both sides are positive) and rotated by `rotation` degrees;
  // empty when the page cannot be read.
  virtual std::shared_ptr<DocumentData> LoadDocument(const std::string& item_id,
                                                     const std::string& document_id,
                                                     const QSize& size,
                                                     double rotation) = 0;
  // The stored page as a record at its own size, read straight from its file.
  virtual std::shared_ptr<DocumentData> ReadDocument(const std::string& item_id,
                                                     const std::string& document_id) = 0;
  // Stores the full-size page `document_data` (its encoded `bytes`, or its image when there
  // are none); with `wait` set returns once it is written. False when the record is not a
  // valid page, `size` is not 0 x 0, or the storage refuses saves.
  virtual bool SaveDocument(std::shared_ptr<DocumentData> document_data,
                            const QSize& size,
                            bool wait,
                            std::shared_ptr<std::string> bytes) = 0;

  int32_t kind() const { return kind_; }

 private:
  const int32_t kind_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_H_

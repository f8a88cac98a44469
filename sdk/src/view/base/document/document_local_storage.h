// The disk cache: received page images as files under <AppDataLocation>/cache, one folder per
// seat item (the item id without "/", ":", ".", "(", ")", "-", "," and NUL, lower-cased; pages
// without an item go into the root), one file per page named by its document id.
//
//   DocumentLocalStorage storage;  // empties the root
//   storage.SaveDocument(page, QSize(0, 0), /*wait=*/true, bytes);
//   auto copy = storage.LoadDocument(item_id, document_id, QSize(320, 240), 0);
//
// The cache belongs to one run: the root is emptied (hidden entries kept, symbolic links
// removed as links, never followed) when a storage is made and again when it is destroyed.
// A root that is empty or not absolute is refused with one ERROR line: nothing is emptied,
// every save is refused and every load is empty, and no folder is made.
//
// The files are read and written by DocumentImageIOManager. The last 100 saved paths are
// remembered by document id for ReadDocument.
//
// Threads: any thread may call; the path map has its own mutex.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_LOCAL_STORAGE_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_LOCAL_STORAGE_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "view/base/document/document_storage.h"

namespace vell {

class DocumentLocalStorageTestPeer;

class DocumentLocalStorage : public DocumentStorage {
 public:
  static constexpr size_t kMaxPaths = 100;

  // The root is QStandardPaths' AppDataLocation followed by "/cache".
  DocumentLocalStorage();
  // For tests: the given root (in the local 8-bit encoding) instead.
  explicit DocumentLocalStorage(const std::string& root);
  ~DocumentLocalStorage() override;

  std::shared_ptr<DocumentData> LoadDocument(const std::string& item_id,
                                             const std::string& document_id,
                                             const QSize& size,
                                             double rotation) override;
  std::shared_ptr<DocumentData> ReadDocument(const std::string& item_id,
                                             const std::string& document_id) override;
  bool SaveDocument(std::shared_ptr<DocumentData> document_data,
                    const QSize& size,
                    bool wait,
                    std::shared_ptr<std::string> bytes) override;

  const std::string& root() const { return root_; }
  // Whether the root was accepted.
  bool usable() const { return usable_; }
  // The item folder of `item_id`: the root, "/" and the sanitised id, or the root itself.
  std::string ItemFolder(const std::string& item_id) const;
  // The file of a page; makes its item folder when `make_folder` is set.
  std::string MakePath(const std::string& item_id,
                       const std::string& document_id,
                       bool make_folder) const;
  // The item id without the characters a folder name must not carry, lower-cased.
  static std::string SanitizeItemId(const std::string& item_id);

 private:
  friend class DocumentLocalStorageTestPeer;

  void EmptyRoot() const;

  const std::string root_;
  const bool usable_;
  std::mutex mutex_;
  std::map<std::string, std::string> paths_;  // document id -> file
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_LOCAL_STORAGE_H_

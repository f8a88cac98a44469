// The process-wide owner of the page storage (the disk cache), through which the memory
// cache saves received pages and loads them back.
//
//   vell::DocumentStorageManager::Instance()->Save(page, QSize(0, 0), /*wait=*/true, bytes);
//   auto copy = vell::DocumentStorageManager::Instance()->Load(item_id, document_id, size);
//
// Ownership and threads: a lazy singleton (Instance) that makes its DocumentLocalStorage when
// it is created (emptying the cache root) and releases it at exit (emptying it again). Any
// thread may call.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_MANAGER_H_

#include <QSize>

#include <memory>
#include <string>

#include "base/observers.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_storage.h"

namespace vell {

template <typename T>
class LazyInstance;

class DocumentStorageManagerObserver {
 public:
  virtual ~DocumentStorageManagerObserver() = default;
};

class DocumentStorageManager : public ObserverList<DocumentStorageManagerObserver> {
 public:
  using Observer = DocumentStorageManagerObserver;

  static DocumentStorageManager* Instance();
  static DocumentStorageManager* InstanceIfExists();

  // For tests: the root the next manager's storage gets instead of the application data
  // location's cache folder (an empty text gives the storage an empty root). Call before the
  // manager is created.
  static void SetRootForTesting(const std::string& root);
  static void ClearRootForTesting();

  // False for an empty or invalid page; otherwise the storage's SaveDocument.
  bool Save(std::shared_ptr<DocumentData> document_data,
            const QSize& size,
            bool wait,
            std::shared_ptr<std::string> bytes);
  // The storage's LoadDocument, without rotation.
  std::shared_ptr<DocumentData> Load(const std::string& item_id,
                                     const std::string& document_id,
                                     const QSize& size);

  std::shared_ptr<DocumentStorage> storage() const { return storage_; }

 private:
  friend class LazyInstance<DocumentStorageManager>;

  DocumentStorageManager();
  ~DocumentStorageManager() override;

  std::shared_ptr<DocumentStorage> storage_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_STORAGE_MANAGER_H_

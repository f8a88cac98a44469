/*
 * Makes one disk storage and forwards saves and loads to it. The root is chosen once, in the
 * constructor, from an optional value that the test setters fill under its own mutex, so a setter
 * called after the first Instance has no effect on the existing storage.
 */
#include "view/base/document/document_storage_manager.h"

#include <mutex>
#include <optional>
#include <utility>

#include "base/lazy_instance.h"
#include "view/base/document/document_local_storage.h"

namespace vell {
namespace {

std::mutex& TestRootMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::string>& TestRoot() {
  static std::optional<std::string> root;
  return root;
}

}  // namespace

DocumentStorageManager* DocumentStorageManager::Instance() {
  return LazyInstance<DocumentStorageManager>::Get([] { return new DocumentStorageManager(); });
}

DocumentStorageManager* DocumentStorageManager::InstanceIfExists() {
  return LazyInstance<DocumentStorageManager>::GetIfExists();
}

void DocumentStorageManager::SetRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> lock(TestRootMutex());
  TestRoot() = root;
}

void DocumentStorageManager::ClearRootForTesting() {
  std::lock_guard<std::mutex> lock(TestRootMutex());
  TestRoot().reset();
}

DocumentStorageManager::DocumentStorageManager() {
  std::optional<std::string> root;
  {
    // Copied out so that the lock is released before the storage is built, which empties a folder
    // on disk.
    std::lock_guard<std::mutex> lock(TestRootMutex());
    root = TestRoot();
  }
  // Tests whether a root was set, not whether its text is empty.
  if (root)
    storage_ = std::make_shared<DocumentLocalStorage>(*root);
  else
    storage_ = std::make_shared<DocumentLocalStorage>();
}

DocumentStorageManager::~DocumentStorageManager() {
  // This drops one reference: a caller still holding storage() delays the final emptying of the
  // root until it lets go.
  storage_.reset();
}

bool DocumentStorageManager::Save(std::shared_ptr<DocumentData> document_data,
                                  const QSize& size,
                                  bool wait,
                                  std::shared_ptr<std::string> bytes) {
  // The null test must come first, as IsValid is called through the pointer.
  if (!document_data || !document_data->IsValid())
    return false;
  return storage_->SaveDocument(std::move(document_data), size, wait, std::move(bytes));
}

std::shared_ptr<DocumentData> DocumentStorageManager::Load(const std::string& item_id,
                                                           const std::string& document_id,
                                                           const QSize& size) {
  // A `size` with one side not positive, such as 320 x 0, asks for the full-size page.
  return storage_->LoadDocument(item_id, document_id, size, 0);
}

}  // namespace vell

/*
 * Keeps one shared record per document id in a mutex-guarded map. Add and Get pass shared
 * pointers, so callers hold the same record as the map, not a copy.
 */
#include "view/base/document/document_metadata_manager.h"

#include <utility>

#include "base/lazy_instance.h"

namespace vell {

DocumentMetadataManager* DocumentMetadataManager::Instance() {
  return LazyInstance<DocumentMetadataManager>::Get([] { return new DocumentMetadataManager(); });
}

DocumentMetadataManager* DocumentMetadataManager::InstanceIfExists() {
  return LazyInstance<DocumentMetadataManager>::GetIfExists();
}

DocumentMetadataManager::DocumentMetadataManager() = default;
DocumentMetadataManager::~DocumentMetadataManager() = default;

bool DocumentMetadataManager::Add(std::shared_ptr<DocumentMetadata> metadata) {
  if (!metadata)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is copied out before the pointer is moved into the map.
  const std::string id = metadata->document_id;
  metadata_[id] = std::move(metadata);
  return true;
}

std::shared_ptr<DocumentMetadata> DocumentMetadataManager::Get(const std::string& document_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = metadata_.find(document_id);
  // A record handed out here outlives its replacement by a later Add.
  return found == metadata_.end() ? nullptr : found->second;
}

}  // namespace vell

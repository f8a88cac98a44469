// The registry of every page's metadata by document id, for the caches and the resources.
// Entries are never removed. Lazy singleton; any thread may call (one mutex).
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "view/base/document/document_metadata.h"

namespace vell {

class DocumentMetadataManager {
 public:
  static DocumentMetadataManager* Instance();
  static DocumentMetadataManager* InstanceIfExists();

  // False for an empty pointer; otherwise stores it under its document id (replacing).
  bool Add(std::shared_ptr<DocumentMetadata> metadata);
  // The stored record, or empty.
  std::shared_ptr<DocumentMetadata> Get(const std::string& document_id);

  ~DocumentMetadataManager();

 private:
  DocumentMetadataManager();

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<DocumentMetadata>> metadata_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_MANAGER_H_

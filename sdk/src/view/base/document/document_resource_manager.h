// The built-in pages of the document views (the failed-document page), entered into the
// document model like received pages: a page record under a fixed document id, its metadata
// registered, its image written to the disk cache, so the views draw it through the memory
// cache like any other page.
//
//   DocumentResourceManager::Instance()->Initialize();   // view controller, main thread
//   auto failed = DocumentResourceManager::Instance()->GetDocumentMetadata("failed_document");
//
// Lazy singleton; called on the Qt main thread.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_MANAGER_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_MANAGER_H_

#include <memory>
#include <string>

#include "view/base/document/document_metadata.h"

namespace vell {

class DocumentResourceManager {
 public:
  static DocumentResourceManager* Instance();
  static DocumentResourceManager* InstanceIfExists();

  // Registers and loads the failed-document page once; false when it was registered already
  // (nothing is loaded again) or its image cannot be read.
  bool Initialize();
  void Uninitialize();

  // The page's metadata: the registered one when there is one (nothing read again), else the
  // image at `path` entered into the model; empty when it cannot be read (nothing logged).
  std::shared_ptr<DocumentMetadata> LoadResource(const std::string& id, const std::string& path);
  // The metadata registered under `id`, or empty.
  std::shared_ptr<DocumentMetadata> GetDocumentMetadata(const std::string& id);

  virtual ~DocumentResourceManager();

 private:
  DocumentResourceManager();
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_RESOURCE_MANAGER_H_

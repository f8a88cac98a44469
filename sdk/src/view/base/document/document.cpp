/*
 * Assembles a document from ids and pages, and answers queries by scanning the pages in order,
 * skipping null entries.
 */
#include "view/base/document/document.h"

#include <utility>

namespace vell {

std::shared_ptr<Document> Document::Create(const std::string& item_id,
                                           const std::string& task_id,
                                           const std::string& capture_id,
                                           std::vector<std::shared_ptr<DocumentData>> pages) {
  // Fields not passed in keep their defaults, so nested stays false.
  auto document = std::make_shared<Document>();
  document->item_id = item_id;
  document->task_id = task_id;
  document->capture_id = capture_id;
  document->document_datas = std::move(pages);
  return document;
}

bool Document::IsValid() const {
  for (const auto& page : document_datas) {
    if (page && page->image && page->image->IsValid())
      return true;
  }
  return false;
}

std::shared_ptr<DocumentMetadata> Document::GetFirstMetadata() const {
  for (const auto& page : document_datas) {
    // Asks the page itself, not just its image as IsValid above does; callers must handle a null
    // result.
    if (page && page->IsValid())
      return page->metadata;
  }
  return nullptr;
}

}  // namespace vell

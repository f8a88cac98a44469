/*
 * Builds page records and answers questions about them, treating missing metadata or a missing
 * image as empty values instead of errors.
 */
#include "view/base/document/document_data.h"

#include <utility>

namespace vell {

std::shared_ptr<DocumentData> DocumentData::Create(const std::string& item_id,
                                                   const std::string& document_id,
                                                   const std::string& task_id,
                                                   const std::string& capture_id,
                                                   std::shared_ptr<DocumentImage> image,
                                                   const QSize& size,
                                                   const QSize& received_size) {
  // Nothing is checked here: empty ids, zero sizes and a null image are stored as given, and only
  // IsValid tells such a page apart.
  auto metadata = std::make_shared<DocumentMetadata>();
  metadata->size = size;
  metadata->received_size = received_size;
  metadata->item_id = item_id;
  metadata->document_id = document_id;
  metadata->task_id = task_id;
  metadata->capture_id = capture_id;
  auto page = std::make_shared<DocumentData>();
  page->image = std::move(image);
  page->metadata = std::move(metadata);
  return page;
}

std::string DocumentData::GetDocumentId() const {
  return metadata ? metadata->document_id : std::string();
}

std::string DocumentData::GetItemId() const {
  return metadata ? metadata->item_id : std::string();
}

int64_t DocumentData::GetByteSize() const {
  return image && image->IsValid() ? image->GetByteSize() : 0;
}

// A cache placeholder of 240 x 340 with an id but no image fails at the image test. The received
// size plays no part, so a page loaded with 0 x 0 there can still be valid.
bool DocumentData::IsValid() const {
  return metadata && metadata->size.width() > 0 && metadata->size.height() > 0 &&
         !metadata->document_id.empty() && image && image->IsValid();
}

}  // namespace vell

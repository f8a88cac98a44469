// One page of a captured document: its image, its QR codes, its metadata and page id.
//
// Held through std::shared_ptr. The intake fills the QR codes and the page id right after it
// has handed the page to the memory cache (which reads only the image and the metadata), and
// before the document is signalled; afterwards nothing changes, so no lock is needed.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_H_

#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "view/base/document/document_image.h"
#include "view/base/document/document_metadata.h"
#include "view/base/document/qrcode_info.h"

namespace vell {

struct DocumentData {
  // A page with new metadata of the four ids and two sizes (not registered anywhere), empty
  // QR codes and an empty page id.
  static std::shared_ptr<DocumentData> Create(const std::string& item_id,
                                              const std::string& document_id,
                                              const std::string& task_id,
                                              const std::string& capture_id,
                                              std::shared_ptr<DocumentImage> image,
                                              const QSize& size, const QSize& received_size);

  std::shared_ptr<DocumentMetadata> GetMetadata() const { return metadata; }
  // Empty without metadata.
  std::string GetDocumentId() const;
  std::string GetItemId() const;
  // The image's byte size when it is present and valid, else 0.
  int64_t GetByteSize() const;
  // Metadata with a valid size and a document id, and a valid image.
  bool IsValid() const;

  std::shared_ptr<DocumentImage> image;  // null image when decoding failed
  QRCodeInfos qrcodes;
  std::shared_ptr<DocumentMetadata> metadata;
  std::string page_id;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_DATA_H_

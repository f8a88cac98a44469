// The ids and sizes of one page image. Held through std::shared_ptr; immutable once the page
// it belongs to has been signalled, so any thread may read it.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_H_

#include <QMetaType>
#include <QSize>

#include <memory>
#include <string>

#include "view/base/document/qrcode_info.h"

namespace vell {

struct DocumentMetadata {
  QSize size;           // the size of the image this record describes
  QSize received_size;  // the size of the page as it was received
  QRCodeInfos qrcodes;  // always empty: a page's codes are in its DocumentData
  std::string item_id;  // the seat item, also the page's disk-cache folder; empty for resources
  std::string document_id;
  std::string task_id;
  std::string capture_id;
};

// A new page id: a random UUID as 32 lower-case hexadecimal digits.
std::string MakeDocumentId();

}  // namespace vell

Q_DECLARE_METATYPE(std::shared_ptr<vell::DocumentMetadata>)

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_METADATA_H_

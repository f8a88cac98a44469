// One captured document of one seat: its pages in the order received, the QR codes found
// outside the pages, and the item, task and capture ids.
//
// Built only by the document intake and read-only once signalled: receivers on any thread
// share it through std::shared_ptr without a lock. The host delivery takes each page image's
// encoded bytes out under that image's own mutex (DocumentImage::TakeData).
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_H_

#include <QMetaType>

#include <memory>
#include <string>
#include <vector>

#include "view/base/document/document_data.h"
#include "view/base/document/qrcode_info.h"

namespace vell {

struct Document {
  static std::shared_ptr<Document> Create(const std::string& item_id, const std::string& task_id,
                                          const std::string& capture_id,
                                          std::vector<std::shared_ptr<DocumentData>> pages);
  virtual ~Document() = default;

  // At least one page holds a valid image (ids and sizes are not looked at).
  bool IsValid() const;
  // The metadata of the first valid page, or empty.
  std::shared_ptr<DocumentMetadata> GetFirstMetadata() const;

  std::vector<std::shared_ptr<DocumentData>> document_datas;  // one entry per page received
  QRCodeInfos outside_document_qrcodes;
  bool nested = false;  // triggered by a gesture on the device, not by a capture request
  std::string item_id;
  std::string task_id;
  std::string capture_id;
  QRCodeInfos reserved_qrcodes;  // kept empty
};

}  // namespace vell

Q_DECLARE_METATYPE(std::shared_ptr<vell::Document>)

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_H_

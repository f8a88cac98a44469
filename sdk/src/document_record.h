// DocumentRecord: one captured document as the host's vell_document, with every array and
// image record built for it.
//
//   auto record = vell::DocumentRecord::Create(*document);  // Qt main thread
//   if (record)
//     vell::VellUIThread::PostCallback([record, callback, user] {
//       record->Deliver(callback, user);
//     });
//
// Create moves each page image's encoded bytes out of the model (under the image's own
// mutex, without copying them) into the image record's buffer; the page image keeps no
// encoded bytes afterwards. A page without encoded bytes (a raw page) gives an image of size
// 0 whose data points at an empty buffer. Every array (the image entries, each image's QR
// codes, the document's own QR codes, each code's points) is owned by one BufferManager.
//
// Deliver calls the host, then drops the library's one reference of each image (an image
// the host referenced with vell_image_ref lives on until the host's last vell_image_release)
// and frees the arrays. A record that is never delivered frees the same in its destructor.
//
// Ownership: through std::shared_ptr; built on one thread and used by another only after a
// hand-over that orders the two (the callback queue's lock).
#ifndef SDK_SRC_DOCUMENT_RECORD_H_
#define SDK_SRC_DOCUMENT_RECORD_H_

#include <memory>
#include <vector>

#include "buffer_manager.h"
#include "vell/vell.h"
#include "view/base/document/document.h"

namespace vell {

class DocumentRecord {
 public:
  // The records of `document`. Null, after the error line "received a invalid document
  // image which task id is <task id>", when a page has no image; the document is then left
  // untouched (no page gives up its bytes) and nothing stays allocated.
  static std::shared_ptr<DocumentRecord> Create(const Document& document);

  ~DocumentRecord();
  DocumentRecord(const DocumentRecord&) = delete;
  DocumentRecord& operator=(const DocumentRecord&) = delete;

  const vell_document* record() const { return record_.get(); }

  // Calls `callback` (when set) with the record and `user`, then releases each image once
  // and frees the arrays. Only the first call does anything.
  void Deliver(vell_document_callback callback, void* user);

 private:
  DocumentRecord();

  // Releases the images not yet released and frees every array.
  void Free();
  // A zero-filled array of the records of `codes` registered with the buffers (null when
  // `codes` is empty); each code's outline points in an array of their own.
  vell_qrcode_record* MakeQRCodes(const QRCodeInfos& codes);

  std::shared_ptr<BufferManager> buffers_;
  std::shared_ptr<vell_document> record_;
  std::vector<vell_image*> images_;  // the library's reference of each image
  bool delivered_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_DOCUMENT_RECORD_H_

/*
 * Turns a captured document into the C records a host callback reads, and frees them after a
 * single delivery. Create checks the pages, moves their encoded bytes into image records and fills
 * the arrays; Deliver calls the host and then Free. The destructor runs Free as well, so Free has
 * to cope with a record that is already emptied. Arrays are freed through buffers_, while images
 * are counted references kept in images_, because an image may outlive the record and an array may
 * not.
 */
#include "document_record.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "base/logging.h"
#include "host_event_tasks.h"
#include "image_record.h"
#include "vell_ui_thread.h"

namespace vell {

namespace {

// The trailing parentheses zero the new elements of these plain records. BufferManager gets only a
// void pointer, so the deleter is made here, where T is known and delete[] can use the right type.
template <typename T>
T* NewZeroedArray(size_t count, BufferManager* buffers) {
  T* array = new T[count]();
  buffers->Add(array, [](void* address) { delete[] static_cast<T*>(address); });
  return array;
}

// The records count in signed 32 bits: 3,000,000,000 becomes 2,147,483,647 here, where a plain
// cast would give a negative number.
int32_t ClampCount(size_t count) {
  return count > static_cast<size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(count);
}

}  // namespace

DocumentRecord::DocumentRecord()
    : buffers_(std::make_shared<BufferManager>()), record_(std::make_shared<vell_document>()) {
  std::memset(record_.get(), 0, sizeof(vell_document));
}

DocumentRecord::~DocumentRecord() {
  Free();
}

std::shared_ptr<DocumentRecord> DocumentRecord::Create(const Document& document) {
  // The copied list holds a reference to each page, so the pages converted below are the very ones
  // that were checked.
  const std::vector<std::shared_ptr<DocumentData>> pages = document.document_datas;
  // Every page is checked before any gives up its bytes: a dropped document stays whole in
  // the model.
  for (const auto& page : pages) {
    if (!page || !page->image) {
      LOG(ERROR) << "received a invalid document image which task id is " << document.task_id;
      return nullptr;
    }
  }

  // The constructor is private, which std::make_shared cannot reach, hence the plain new.
  std::shared_ptr<DocumentRecord> result(new DocumentRecord());
  vell_document* record = result->record_.get();
  record->item_id = VellUIThread::MakeId(document.item_id);
  record->task_id = VellUIThread::MakeId(document.task_id);
  record->capture_id = VellUIThread::MakeId(document.capture_id);

  vell_document_image* entries = nullptr;
  if (!pages.empty())
    entries = NewZeroedArray<vell_document_image>(pages.size(), result->buffers_.get());
  // With the room reserved, push_back below cannot fail on allocation, so an image is never
  // created without being noted for release.
  result->images_.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const DocumentData& page = *pages[i];
    const QSize size = page.image->GetSize();
    vell_image* image = CreateImage(size.width(), size.height(), page.image->TakeData());
    result->images_.push_back(image);

    vell_document_image& entry = entries[i];
    entry.id = VellUIThread::MakeId(page.GetDocumentId());
    entry.image = image;
    entry.qrcodes = result->MakeQRCodes(page.qrcodes);
    // The count follows the pointer, so a null array always goes with a count of 0.
    entry.qrcode_count = entry.qrcodes ? ClampCount(page.qrcodes.size()) : 0;
  }
  record->images = entries;
  record->image_count = ClampCount(pages.size());

  record->qrcodes = result->MakeQRCodes(document.outside_document_qrcodes);
  record->qrcode_count = record->qrcodes ? ClampCount(document.outside_document_qrcodes.size()) : 0;
  return result;
}

vell_qrcode_record* DocumentRecord::MakeQRCodes(const QRCodeInfos& codes) {
  if (codes.empty())
    return nullptr;
  auto* records = NewZeroedArray<vell_qrcode_record>(codes.size(), buffers_.get());
  for (size_t i = 0; i < codes.size(); ++i) {
    const QRCodeInfo& code = codes[i];
    vell_qrcode_record& out = records[i];
    CopyTextField(code.text, out.text, sizeof(out.text));
    // A code without an outline keeps the null points and zero count of the zero-filled array.
    if (code.polygon.empty())
      continue;
    // Points are stored flat as x, y pairs: a polygon of 4 corners takes 8 integers, its last
    // corner sits at indexes 6 and 7, and point_count is 4, not 8.
    auto* points = NewZeroedArray<int32_t>(code.polygon.size() * 2, buffers_.get());
    for (size_t p = 0; p < code.polygon.size(); ++p) {
      points[2 * p] = code.polygon[p].x;
      points[2 * p + 1] = code.polygon[p].y;
    }
    out.points = points;
    out.point_count = ClampCount(code.polygon.size());
  }
  return records;
}

void DocumentRecord::Deliver(vell_document_callback callback, void* user) {
  if (delivered_)
    return;
  // Set before the host is called, so a nested Deliver from inside the callback returns at once
  // and does not free the records the host is reading.
  delivered_ = true;
  if (callback)
    callback(record_.get(), user);
  Free();
}

void DocumentRecord::Free() {
  for (vell_image* image : images_)
    ReleaseImage(image);
  // Emptied so that the Free run by the destructor after a delivery does not drop the same
  // references twice.
  images_.clear();
  buffers_->FreeAll();
  // The record's pointers now lead nowhere: clear them rather than leave them dangling.
  record_->images = nullptr;
  record_->image_count = 0;
  record_->qrcodes = nullptr;
  record_->qrcode_count = 0;
}

}  // namespace vell

/*
 * Turns each announced record into one document, page by page, on the thread that announces it. A
 * page's bytes are decoded by the native codec, the Qt reader or the raw row reader; the image and
 * any encoded bytes then go to the metadata registry and the cache manager. The document is
 * emitted only when all its pages are complete, since receivers share the same object. Failures on
 * the way are logged and do not drop the page.
 */
#include "view/base/document/document_data_center.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "app_base/ZAppInterface.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/image_codec_manager.h"
#include "view/base/document/jpeg_codec.h"
#include "view/base/model_meta_types.h"

namespace vell {
namespace {

constexpr int32_t kPixelFormatJpeg = 4;

// Runs when the last QImage sharing the pixels is gone; it frees the whole string, not just its
// characters.
void FreeOwnedString(void* owned) {
  delete static_cast<std::string*>(owned);
}

void FreeOwnedBuffer(void* owned) {
  delete[] static_cast<uint8_t*>(owned);
}

QRCodeInfo ToModelCode(const pilot::QRCode& code) {
  QRCodeInfo info;
  info.text = code.text;
  for (const auto& point : code.polygon)
    info.polygon.push_back({point.x, point.y});
  for (const auto& point : code.find_pattern)
    info.find_pattern.push_back({point.x, point.y});
  info.angle = code.angle;
  return info;
}

QImage DecodeJpeg(pilot::SDocumentPage& page, const std::string& item_id,
                  const std::string& task_id, std::string* received_bytes) {
  std::shared_ptr<ImageCodec> codec = ImageCodecManager::Instance()->Get(JPEGCodec::kType);
  if (codec) {
    auto* output = new std::string();
    const int32_t length = static_cast<int32_t>(page.image_data.size());
    // The output must hold four bytes for each pixel before an image may point into it: 1000 x 800
    // needs 3,200,000. The sizes are tested for being positive first, because a negative one would
    // become huge when cast to unsigned.
    if (codec->Decode(page.image_data.data(), &length, output, nullptr, nullptr) &&
        page.width > 0 && page.height > 0 &&
        output->size() >= static_cast<uint64_t>(page.width) * 4 * page.height) {
      // The image uses the string's memory without copying it and owns the string from here on, so
      // output must not be deleted on this path.
      QImage image(reinterpret_cast<const uchar*>(output->data()), page.width, page.height,
                   page.width * 4, QImage::Format_RGB32, &FreeOwnedString, output);
      *received_bytes = std::move(page.image_data);
      // A moved-from string has an unspecified value; clearing it makes the page's bytes reliably
      // empty.
      page.image_data.clear();
      return image;
    }
    delete output;
  }
  // No native codec, or it declined: the Qt image reader, the format taken from the data.
  QByteArray bytes = QByteArray::fromRawData(page.image_data.data(),
                                             static_cast<qsizetype>(page.image_data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The byte array only borrows page.image_data, so the bytes may be handed over only after the
  // reader has finished. When decoding fails they stay in the page and received_bytes is left
  // untouched.
  QImage image = reader.read();
  if (image.isNull()) {
    LOG(ERROR) << "native JPEG decode failed for " << item_id << " task id: " << task_id;
    return QImage();
  }
  *received_bytes = std::move(page.image_data);
  page.image_data.clear();
  return image;
}

// Raw 24-bit RGB rows. The row length is what the bytes give; all sizes in 64 bits, so no
// width a service sends can wrap them, and no pixel past the received bytes is read.
QImage DecodeRaw(const pilot::SDocumentPage& page) {
  const int64_t width = page.width;
  const int64_t height = page.height;
  const uint64_t byte_count = page.image_data.size();
  // The division rounds down, so surplus bytes are ignored. For width 5, height 2 and 33 bytes the
  // row length is 16, which equals the preferred (15 + 3) / 4 * 4, and 32 bytes are used. Rows of
  // 15 bytes without padding only cause the warning and still decode.
  const int64_t bytes_per_line =
      width > 0 && height > 0 ? static_cast<int64_t>(byte_count / static_cast<uint64_t>(height))
                              : 0;
  const int64_t preferred = (3 * width + 3) / 4 * 4;
  if (bytes_per_line != preferred) {
    LOG(WARNING) << "received document image data bytes per line is not equal than preferred "
                 << bytes_per_line << " != " << preferred;
  }
  // Each row must hold three bytes per pixel, and the limits must be tested before the casts to
  // int below, which would otherwise cut off large values.
  if (width <= 0 || height <= 0 || bytes_per_line < 3 * width || bytes_per_line > INT32_MAX ||
      width > INT32_MAX || height > INT32_MAX)
    return QImage();
  const uint64_t used = static_cast<uint64_t>(bytes_per_line) * static_cast<uint64_t>(height);
  auto* pixels = new uint8_t[used];
  std::memcpy(pixels, page.image_data.data(), used);
  QImage rows(pixels, static_cast<int>(width), static_cast<int>(height),
              static_cast<qsizetype>(bytes_per_line), QImage::Format_RGB888, &FreeOwnedBuffer,
              pixels);
  // The conversion makes a new image with its own pixels, so the copied RGB buffer is freed when
  // rows goes out of scope.
  return rows.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

DocumentDataCenter* DocumentDataCenter::Instance() {
  return LazyInstance<DocumentDataCenter>::Get([] { return new DocumentDataCenter(); });
}

DocumentDataCenter* DocumentDataCenter::InstanceIfExists() {
  return LazyInstance<DocumentDataCenter>::GetIfExists();
}

DocumentDataCenter::DocumentDataCenter() {
  // Qt can queue a signal to another thread only if its argument types are registered, so this
  // comes before anything can be emitted.
  RegisterModelMetaTypes();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    const bool on_main_thread = QThread::currentThread() == app->thread();
    CHECK(on_main_thread) << "the document data centre is made off the application's thread";
    if (!on_main_thread)
      moveToThread(app->thread());
  }
}

DocumentDataCenter::~DocumentDataCenter() = default;

void DocumentDataCenter::Start() {
  // A direct call is also what lets the handler take the documents by non-const reference; Qt
  // cannot queue such an argument.
  connection_ = QObject::connect(
      vell_app::ZAppInterface::Instance(), &vell_app::ZAppInterface::sigNewDocument, this,
      [this](vell_app::Documents& documents) { OnNewDocument(documents); },
      Qt::DirectConnection);
  // Pages may arrive before this has finished, or after it has failed; DecodeJpeg then gets no
  // codec and uses the Qt reader.
  std::thread([] {
    if (!ImageCodecManager::Instance()->Init())
      LOG(ERROR) << "failed to initialize media";
  }).detach();
}

void DocumentDataCenter::Stop() {
  QObject::disconnect(connection_);
  // Asks only for an existing manager, so that stopping does not create one just to shut it down.
  if (ImageCodecManager* codecs = ImageCodecManager::InstanceIfExists())
    codecs->Uninit();
}

QImage DocumentDataCenter::DecodePage(pilot::SDocumentPage& page, const std::string& item_id,
                                      const std::string& task_id, std::string* received_bytes) {
  if (page.pixel_format == kPixelFormatJpeg)
    return DecodeJpeg(page, item_id, task_id, received_bytes);
  return DecodeRaw(page);
}

void DocumentDataCenter::OnNewDocument(vell_app::Documents& documents) {
  if (documents.empty())
    return;
  // The copy keeps the records alive and the list stable during the loop, but it is shallow: the
  // pages are still the sender's, and JPEG bytes are moved out of them.
  const vell_app::Documents batch = documents;
  for (const std::shared_ptr<vell_app::DocumentData>& record : batch) {
    if (!record)
      continue;
    std::vector<std::shared_ptr<DocumentData>> pages;
    for (pilot::SDocumentPage& page : record->pages) {
      std::string received;
      auto* decoded =
          new QImage(DecodePage(page, record->item_id, record->task_id, &received));
      const std::string document_id = MakeDocumentId();
      const QSize decoded_size = decoded->isNull() ? QSize(0, 0) : decoded->size();
      auto image = std::make_shared<DocumentImage>(decoded, decoded_size);
      // One string is shared by the image and the disk write. It is empty for raw pages and for
      // pages that did not decode.
      auto bytes = std::make_shared<std::string>(std::move(received));
      image->SetReceived(true);
      image->SetData(bytes);
      // Taken from the record, not from the decoded image, so a page that failed to decode still
      // keeps its announced size.
      const QSize page_size(page.width, page.height);
      std::shared_ptr<DocumentData> data =
          DocumentData::Create(record->item_id, document_id, record->task_id,
                               record->capture_id, image, page_size, page_size);
      // Must come before ReceivedDocument is emitted, because GetDocumentCache returns null for a
      // page whose metadata is not registered.
      if (!DocumentMetadataManager::Instance()->Add(data->GetMetadata())) {
        LOG(ERROR) << "failed to add document metadata to manager " << record->item_id
                   << " task id: " << record->task_id << " document id: " << document_id;
      }
      // A page without a decoded image is refused here as invalid, yet it is still added to the
      // document below.
      if (!DocumentCacheManager::Instance()->AddDocument(data, bytes)) {
        LOG(ERROR) << "failed to add document to cache " << record->item_id
                   << " task id: " << record->task_id;
      }
      for (const pilot::QRCode& code : page.qrcodes)
        data->qrcodes.push_back(ToModelCode(code));
      data->page_id = page.page_id;
      pages.push_back(std::move(data));
    }
    std::shared_ptr<Document> document = Document::Create(
        record->item_id, record->task_id, record->capture_id, std::move(pages));
    document->nested = record->nested;
    for (const pilot::QRCode& code : record->outside_qrcodes)
      document->outside_document_qrcodes.push_back(ToModelCode(code));
    emit ReceivedDocument(document);
  }
}

}  // namespace vell

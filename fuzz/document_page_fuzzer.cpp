// The intake's one-page decode on a page as the device service could send it, and the disk
// cache's item folder for the page's item id.
//
// Input: byte 0 the pixel format (its low bit: 4, the JPEG path, or the raw-rows value 0;
// other values are taken as they are when bit 7 is set), bytes 1-4 the width and 5-8 the
// height (little-endian, signed), byte 9 the item id's length, then the item id, then the
// page bytes.
//
// Checks: the decode returns, with a null image or one of the page's size on the raw path;
// bytes are handed over only with an image; and the item folder is the root or one entry
// right below it, never "." or "..", with no separator or NUL in its name.
#include <QDir>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/at_exit_manager.h"
#include "fuzz_check.h"
#include "pilot_types.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/image_codec_manager.h"

namespace {

constexpr int32_t kPixelFormatJpeg = 4;
constexpr char kRoot[] = "/nonexistent-fuzz-root/cache";

int32_t LoadLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

vell::AtExitManager* g_exit_manager = nullptr;
vell::DocumentLocalStorage* g_storage = nullptr;

void CheckItemFolder(const std::string& item_id) {
  const std::string root = g_storage->root();
  const std::string folder = g_storage->ItemFolder(item_id);
  const std::string name = vell::DocumentLocalStorage::SanitizeItemId(item_id);
  if (name.empty()) {
    FUZZ_CHECK(folder == root);
    return;
  }
  FUZZ_CHECK(folder.size() > root.size() + 1);
  FUZZ_CHECK(folder.compare(0, root.size() + 1, root + "/") == 0);
  const std::string entry = folder.substr(root.size() + 1);
  FUZZ_CHECK(entry == name);
  FUZZ_CHECK(entry != "." && entry != "..");
  FUZZ_CHECK(entry.find('/') == std::string::npos);
  FUZZ_CHECK(entry.find('\0') == std::string::npos);
  // The same seen as Qt sees the path when it makes the folder.
  const QString clean =
      QDir::cleanPath(QString::fromLocal8Bit(folder.data(), static_cast<qsizetype>(folder.size())));
  const QString clean_root = QString::fromLatin1(kRoot);
  FUZZ_CHECK(clean.startsWith(clean_root + "/") && clean.size() > clean_root.size() + 1);
  FUZZ_CHECK(clean.indexOf(QLatin1Char('/'), clean_root.size() + 1) < 0);
  const QString clean_entry = clean.mid(clean_root.size() + 1);
  FUZZ_CHECK(clean_entry != QLatin1String(".") && clean_entry != QLatin1String(".."));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The image format plugins load without an application object. The readers' warnings on
  // bad input would only slow the run down.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  g_exit_manager = new vell::AtExitManager();
  // A root that is never made: ItemFolder only builds the string.
  g_storage = new vell::DocumentLocalStorage(kRoot);
  vell::ImageCodecManager::Instance()->Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10)
    return 0;
  pilot::SDocumentPage page;
  page.pixel_format = data[0] & 0x80  ? static_cast<int32_t>(static_cast<int8_t>(data[0]))
                      : (data[0] & 1) ? kPixelFormatJpeg
                                      : 0;
  page.width = LoadLe32(data + 1);
  page.height = LoadLe32(data + 5);
  const size_t id_length = data[9] < size - 10 ? data[9] : size - 10;
  const std::string item_id(reinterpret_cast<const char*>(data + 10), id_length);
  const size_t page_at = 10 + id_length;
  page.image_data.assign(reinterpret_cast<const char*>(data + page_at), size - page_at);
  const size_t page_size = page.image_data.size();

  CheckItemFolder(item_id);

  const pilot::SDocumentPage before = page;
  std::string received;
  const QImage image = vell::DocumentDataCenter::DecodePage(page, item_id, "task", &received);
  if (image.isNull()) {
    FUZZ_CHECK(received.empty());
    FUZZ_CHECK(page.image_data.size() == page_size);
  } else {
    FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    if (before.pixel_format == kPixelFormatJpeg) {
      FUZZ_CHECK(received.size() == page_size);
      FUZZ_CHECK(page.image_data.empty());
    } else {
      FUZZ_CHECK(image.width() == before.width && image.height() == before.height);
      FUZZ_CHECK(received.empty());
    }
    // Every pixel is readable.
    volatile uint32_t sum = 0;
    for (int y = 0; y < image.height(); y += 7)
      sum = sum + image.pixel(image.width() - 1, y) + image.pixel(0, y);
  }
  return 0;
}

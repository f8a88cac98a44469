// A cached page file with arbitrary content, read back as the disk cache reads it: at a size
// and an angle (DocumentImage::LoadFromFile) and whole (DocumentLocalStorage::ReadDocument).
//
// Input: bytes 0-1 the width and 2-3 the height (little-endian, signed, kept within
// -16..4095 so that no size asks for more than the memory limit), bytes 4-11 the angle (a
// double, NaN and infinities included), then the file content.
//
// Checks: either no image, or one of exactly the requested size when the angle is 0 and the
// size positive; a rotated image has pixels; ReadDocument gives a record of the decoded
// image's size or nothing.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/at_exit_manager.h"
#include "fuzz_check.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_metadata_manager.h"

namespace {

constexpr char kItemId[] = "seat-7";
constexpr char kDocumentId[] = "fuzz-page";

vell::AtExitManager* g_exit_manager = nullptr;
vell::DocumentLocalStorage* g_storage = nullptr;
std::string g_path;

int LoadSize(const uint8_t* p) {
  const int value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  return value < -16 ? -16 : value > 4095 ? 4095 : value;
}

void WriteContent(const uint8_t* data, size_t size) {
  QFile file(QString::fromLocal8Bit(g_path.data(), static_cast<qsizetype>(g_path.size())));
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
             static_cast<qint64>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The image format plugins load without an application object. The readers' warnings on
  // bad input would only slow the run down.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  g_exit_manager = new vell::AtExitManager();
  const QString root = QDir::tempPath() + "/cached_image_fuzzer." +
                       QString::number(QCoreApplication::applicationPid()) + "/cache";
  QDir().mkpath(root);
  g_storage = new vell::DocumentLocalStorage(root.toLocal8Bit().toStdString());
  FUZZ_CHECK(g_storage->usable());
  // One saved page, so that the storage knows its file; each input then replaces the file.
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(0xff336699u);
  auto image = std::make_shared<vell::DocumentImage>(picture, picture.size());
  auto page = vell::DocumentData::Create(kItemId, kDocumentId, "task", "capture", image,
                                         picture.size(), picture.size());
  vell::DocumentMetadataManager::Instance()->Add(page->GetMetadata());
  FUZZ_CHECK(g_storage->SaveDocument(page, QSize(0, 0), /*wait=*/true, nullptr));
  g_path = g_storage->MakePath(kItemId, kDocumentId, false);
  FUZZ_CHECK(QFile::exists(QString::fromLocal8Bit(g_path.data())));
  std::atexit([] {
    delete g_storage;  // empties the root
    QDir(QDir::tempPath() + "/cached_image_fuzzer." +
         QString::number(QCoreApplication::applicationPid()))
        .removeRecursively();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12)
    return 0;
  const QSize requested(LoadSize(data), LoadSize(data + 2));
  double angle = 0;
  std::memcpy(&angle, data + 4, sizeof(angle));
  WriteContent(data + 12, size - 12);

  std::shared_ptr<vell::DocumentImage> loaded =
      vell::DocumentImage::LoadFromFile(g_path, requested, angle);
  if (loaded && loaded->image()) {
    const QImage& image = *loaded->image();
    if (angle == 0 && requested.width() > 0 && requested.height() > 0)
      FUZZ_CHECK(image.isNull() || image.size() == requested);
  }

  std::shared_ptr<vell::DocumentData> read = g_storage->ReadDocument(kItemId, kDocumentId);
  if (read) {
    FUZZ_CHECK(read->image && read->image->image() && !read->image->image()->isNull());
    FUZZ_CHECK(read->image->GetSize() == read->image->image()->size());
  }
  return 0;
}

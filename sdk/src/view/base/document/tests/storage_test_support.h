// Shared equipment of the disk-cache tests: pictures, their JPEG bytes, registered pages, file
// helpers, and the test peers that see the input/output workers' and the storage's insides.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_STORAGE_TEST_SUPPORT_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_STORAGE_TEST_SUPPORT_H_

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "support/log_capture.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_image.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_local_storage.h"
#include "view/base/document/document_metadata_manager.h"

namespace vell {

class DocumentImageIOManagerTestPeer {
 public:
  static void SetPathState(const std::string& path, int32_t state) {
    DocumentImageIOManager::Instance()->SetPathState(path, state);
  }
  static std::optional<int32_t> PathState(const std::string& path) {
    DocumentImageIOManager* io = DocumentImageIOManager::Instance();
    std::lock_guard<std::mutex> lock(io->path_state_mutex_);
    auto found = io->path_states_.find(path);
    if (found == io->path_states_.end())
      return std::nullopt;
    return found->second;
  }
  // Holds the queue mutex: nothing can be posted or taken meanwhile.
  static std::unique_lock<std::mutex> LockQueue() {
    return std::unique_lock<std::mutex>(DocumentImageIOManager::Instance()->queue_mutex_);
  }
  static std::vector<std::thread::native_handle_type> WorkerHandles() {
    std::vector<std::thread::native_handle_type> handles;
    for (std::thread& worker : DocumentImageIOManager::Instance()->workers_)
      handles.push_back(worker.native_handle());
    return handles;
  }
};

namespace storage_test {

// A picture with a gradient, so that JPEG and PNG files of it have some body.
inline QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixelColor(x, y, QColor((x * 255) / width, (y * 255) / height, (x + y) % 256));
  return image;
}

// Random pixels: a picture whose files hardly compress.
inline QImage Noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
  return image;
}

inline std::shared_ptr<std::string> JpegBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return std::make_shared<std::string>(bytes.constData(), static_cast<size_t>(bytes.size()));
}

inline std::shared_ptr<DocumentImage> ImageOf(const QImage& picture) {
  return std::make_shared<DocumentImage>(picture, picture.size());
}

// A received page of `picture`, its metadata registered.
inline std::shared_ptr<DocumentData> RegisteredPage(const std::string& item_id,
                                                    const std::string& document_id,
                                                    const QImage& picture) {
  auto page =
      DocumentData::Create(item_id, document_id, "task " + document_id, "capture " + document_id,
                           ImageOf(picture), picture.size(), picture.size());
  DocumentMetadataManager::Instance()->Add(page->GetMetadata());
  return page;
}

inline QString Q(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline bool Exists(const std::string& path) {
  return QFile::exists(Q(path));
}

inline std::string ReadAll(const std::string& path) {
  QFile file(Q(path));
  if (!file.open(QIODevice::ReadOnly))
    return std::string();
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  QFile file(Q(path));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The captured lines of WARNING and above (the workers' INFO lines come when they please).
inline std::vector<vell_test::CapturedLine> Problems(const vell_test::ScopedLogCapture& log) {
  std::vector<vell_test::CapturedLine> lines;
  for (const auto& line : log.Lines()) {
    if (line.severity >= LOG_WARNING)
      lines.push_back(line);
  }
  return lines;
}

// A fresh folder of the test's private temporary folder.
inline std::string TempFolder(const std::string& name) {
  const std::string path = (QDir::tempPath() + "/").toStdString() + name;
  QDir(Q(path)).removeRecursively();
  QDir().mkpath(Q(path));
  return path;
}

// Every entry below `folder`, hidden ones included, as paths relative to it, sorted.
inline std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> entries;
  const QDir base(Q(folder));
  std::vector<QString> pending{Q(folder)};
  while (!pending.empty()) {
    const QString current = pending.back();
    pending.pop_back();
    const QFileInfoList infos = QDir(current).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : infos) {
      entries.push_back(base.relativeFilePath(info.absoluteFilePath()).toStdString());
      if (info.isDir() && !info.isSymLink())
        pending.push_back(info.absoluteFilePath());
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace storage_test
}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_TESTS_STORAGE_TEST_SUPPORT_H_

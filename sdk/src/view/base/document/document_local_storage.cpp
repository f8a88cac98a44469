/*
 * Keeps page images as files under a cache root, in folders named after the item ids. SaveDocument
 * hands the writing to DocumentImageIOManager and records the path; LoadDocument rebuilds the path
 * from the ids and reads through the same manager, while ReadDocument follows the recorded path
 * and decodes the file itself. Both take the remaining fields from DocumentMetadataManager and
 * return nothing without them. A usable root is emptied at construction and again at destruction.
 */
#include "view/base/document/document_local_storage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QString>

#include <cstring>
#include <utility>

#include "base/logging.h"
#include "view/base/document/document_image_io_manager.h"
#include "view/base/document/document_metadata_manager.h"

namespace vell {
namespace {

constexpr char kRemovedFromItemIds[] = "/:.()-,";

QString LocalPath(const std::string& path) {
  return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

std::string DefaultRoot() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (location.isEmpty())
    return std::string();
  return (location + "/cache").toLocal8Bit().toStdString();
}

// Only a non-empty absolute root is emptied and written to: an empty location would make the
// root "/cache", and a relative one a folder under whatever the working directory is.
bool IsUsableRoot(const std::string& root) {
  return !root.empty() && QDir::isAbsolutePath(LocalPath(root));
}

bool IsPositive(const QSize& size) {
  return size.width() > 0 && size.height() > 0;
}

}  // namespace

DocumentLocalStorage::DocumentLocalStorage() : DocumentLocalStorage(DefaultRoot()) {}

DocumentLocalStorage::DocumentLocalStorage(const std::string& root)
    : DocumentStorage(kLocal), root_(root), usable_(IsUsableRoot(root)) {
  // An unusable root disables the storage: saves return false, loads return null, and no file is
  // touched.
  if (!usable_) {
    LOG(ERROR) << "document cache root is not usable: [" << root_ << "]";
    return;
  }
  EmptyRoot();
}

DocumentLocalStorage::~DocumentLocalStorage() {
  if (usable_)
    EmptyRoot();
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.clear();
}

// Turns an item id into a folder name: "AB:12/c-3" becomes "ab12c3". Without '/' and '.', neither
// a nested path written with '/' nor ".." survives. Different ids can share a folder, as "a-1" and
// "A1" both give "a1"; the document id then keeps their files apart.
std::string DocumentLocalStorage::SanitizeItemId(const std::string& item_id) {
  std::string sanitized;
  sanitized.reserve(item_id.size());
  for (char c : item_id) {
    // A NUL goes too: no folder name can carry one, and Qt refuses such a path.
    if (c == '\0' || std::strchr(kRemovedFromItemIds, c) != nullptr)
      continue;
    // A plain range test, so the locale has no influence and only ASCII letters change.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    sanitized.push_back(c);
  }
  return sanitized;
}

std::string DocumentLocalStorage::ItemFolder(const std::string& item_id) const {
  const std::string sanitized = SanitizeItemId(item_id);
  // An id with nothing left, such as "--", puts its files directly into the root.
  return sanitized.empty() ? root_ : root_ + "/" + sanitized;
}

std::string DocumentLocalStorage::MakePath(const std::string& item_id,
                                           const std::string& document_id,
                                           bool make_folder) const {
  const std::string folder = ItemFolder(item_id);
  // mkpath creates missing parents too, so the root itself need not exist yet.
  if (make_folder)
    QDir().mkpath(LocalPath(folder));
  // The document id is appended unchanged: root "/c", item "A-1" and document "d7" give
  // "/c/a1/d7".
  return folder + "/" + document_id;
}

// Deletes recursively without testing the root itself, so callers check usable_ first.
void DocumentLocalStorage::EmptyRoot() const {
  QDir root(LocalPath(root_));
  if (!root.exists())
    return;
  // System lists broken links too; hidden entries are not listed and stay.
  const QFileInfoList entries =
      root.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    // The link test comes first because isDir follows links: a link to a folder would otherwise
    // take the recursive branch.
    if (entry.isSymLink())
      QFile::remove(path);  // the link itself, never its target
    else if (entry.isDir())
      QDir(path).removeRecursively();
    else
      QFile::remove(path);
  }
}

bool DocumentLocalStorage::SaveDocument(std::shared_ptr<DocumentData> document_data,
                                        const QSize& size,
                                        bool wait,
                                        std::shared_ptr<std::string> bytes) {
  if (!usable_ || !document_data || !document_data->IsValid())
    return false;
  // Only calls without a positive size are stored; LoadDocument derives scaled versions from that
  // one file.
  if (IsPositive(size))
    return false;
  const std::shared_ptr<DocumentMetadata> metadata = document_data->GetMetadata();
  const std::string path = MakePath(metadata->item_id, metadata->document_id, true);
  // The outcome is not reported back, so a true return from SaveDocument means that the write was
  // handed over, not that the file exists.
  DocumentImageIOManager::Instance()->WriteImage(document_data->image, path, wait,
                                                 std::move(bytes));
  // Locked only after WriteImage, so a waiting save does not hold up other users of the map.
  std::lock_guard<std::mutex> lock(mutex_);
  // Makes room before inserting, even when the id is already present, so the map stays within
  // kMaxPaths. Only the recorded path is dropped: LoadDocument can still reach the file,
  // ReadDocument cannot.
  while (paths_.size() >= kMaxPaths)
    paths_.erase(paths_.begin());
  paths_[metadata->document_id] = path;
  return true;
}

std::shared_ptr<DocumentData> DocumentLocalStorage::LoadDocument(const std::string& item_id,
                                                                 const std::string& document_id,
                                                                 const QSize& size,
                                                                 double rotation) {
  if (!usable_)
    return nullptr;
  const std::string path = MakePath(item_id, document_id, true);
  std::shared_ptr<DocumentMetadata> metadata =
      DocumentMetadataManager::Instance()->Get(document_id);
  // Checked before the read, so no file is decoded for a page that could not be described.
  if (!metadata) {
    LOG(ERROR) << "failed to get document metadata for document id " << document_id;
    return nullptr;
  }
  // A size that is not positive on both sides becomes 0 x 0, which means full size: 240 x 0 is
  // read like 0 x 0.
  const QSize read_size = IsPositive(size) ? size : QSize(0, 0);
  std::shared_ptr<DocumentImage> image =
      DocumentImageIOManager::Instance()->ReadImage(path, read_size, rotation);
  // Covers a missing file, a write in progress and a failed decode alike, without logging.
  if (!image)
    return nullptr;
  // A sized load records the requested size, before rotation; a full-size load records the size of
  // the image it got, after rotation.
  const QSize record_size = IsPositive(size) ? size : image->GetSize();
  return DocumentData::Create(item_id, document_id, metadata->task_id, metadata->capture_id, image,
                              record_size, metadata->received_size);
}

// Finds only documents whose path this object has recorded and not dropped since. The file is
// opened directly, past the IO queue and its path states, so the write must have finished first,
// as it has after a save with `wait` set.
std::shared_ptr<DocumentData> DocumentLocalStorage::ReadDocument(const std::string& item_id,
                                                                 const std::string& document_id) {
  if (!usable_)
    return nullptr;
  std::string path;
  {
    // The path is copied out so that the file is read and decoded without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = paths_.find(document_id);
    if (found != paths_.end())
      path = found->second;
  }
  if (path.empty()) {
    LOG(ERROR) << "failed to get saved file path for document id " << document_id << " item id "
               << item_id;
    return nullptr;
  }
  QFile file(LocalPath(path));
  if (!file.open(QIODevice::ReadOnly)) {
    LOG(ERROR) << "failed to open file " << path << " for document id " << document_id
               << " item id " << item_id;
    return nullptr;
  }
  const QByteArray content = file.readAll();
  file.close();
  // A failed read and a zero-length file both end here.
  if (content.isEmpty()) {
    LOG(ERROR) << "failed to read file " << path << " for document id " << document_id
               << " item id " << item_id;
    return nullptr;
  }
  std::shared_ptr<DocumentMetadata> metadata =
      DocumentMetadataManager::Instance()->Get(document_id);
  if (!metadata) {
    LOG(ERROR) << "failed to get document metadata for document id " << document_id;
    return nullptr;
  }
  // The format is detected from the content: stored pages are JPEG or PNG files.
  auto* decoded = new QImage(QImage::fromData(content));
  // Until the DocumentImage below adopts the pointer, this function owns it and must delete it on
  // failure.
  if (decoded->isNull()) {
    delete decoded;
    LOG(ERROR) << "failed to decode file " << path << " for document id " << document_id
               << " item id " << item_id;
    return nullptr;
  }
  const QSize image_size = decoded->size();
  auto image = std::make_shared<DocumentImage>(decoded, image_size);
  return DocumentData::Create(item_id, document_id, metadata->task_id, metadata->capture_id, image,
                              image_size, metadata->received_size);
}

}  // namespace vell

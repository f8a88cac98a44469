/*
 * Enters an image file into the document model in the way a received page goes in: the image is
 * decoded, wrapped in a page record, handed to the cache manager with the file's bytes, and its
 * metadata registered. That registration also marks the id as loaded, since a later load of it
 * returns at the first lookup. Initialize does this for the failed-document page, after claiming
 * its id in the resource registry.
 */
#include "view/base/document/document_resource_manager.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "base/lazy_instance.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/document/document_data.h"
#include "view/base/document/document_metadata_manager.h"
#include "view/base/document/document_resource_registry.h"
#include "view/base/failed_document.h"

namespace vell {

DocumentResourceManager* DocumentResourceManager::Instance() {
  return LazyInstance<DocumentResourceManager>::Get([] { return new DocumentResourceManager(); });
}

DocumentResourceManager* DocumentResourceManager::InstanceIfExists() {
  return LazyInstance<DocumentResourceManager>::GetIfExists();
}

DocumentResourceManager::DocumentResourceManager() = default;
DocumentResourceManager::~DocumentResourceManager() = default;

bool DocumentResourceManager::Initialize() {
  // The entry stays even if the image then fails to load, so a repeat call stops here in that case
  // too.
  if (!DocumentResourceRegistry::Instance()->Add(kFailedDocumentId, kFailedDocumentImage))
    return false;
  return LoadResource(kFailedDocumentId, kFailedDocumentImage) != nullptr;
}

void DocumentResourceManager::Uninitialize() {}

std::shared_ptr<DocumentMetadata> DocumentResourceManager::LoadResource(const std::string& id,
                                                                        const std::string& path) {
  // The id alone decides: for a known id `path` is ignored, even when it differs from the first
  // one.
  if (std::shared_ptr<DocumentMetadata> known = DocumentMetadataManager::Instance()->Get(id))
    return known;
  const QString file_path = QString::fromStdString(path);
  QImageReader reader(file_path);
  const QImage image = reader.read();
  if (image.isNull())
    return nullptr;
  auto page_image = std::make_shared<DocumentImage>(image, image.size());
  // Both sizes are the image's own because nothing was scaled: a 600 x 800 file gives 600 x 800
  // twice.
  std::shared_ptr<DocumentData> page =
      DocumentData::Create("", id, "", "", page_image, image.size(), image.size());
  // The disk copy holds the resource file's own bytes, so it reads back like a received page.
  auto bytes = std::make_shared<std::string>();
  // The file is opened separately because the reader yields pixels, not encoded bytes. If opening
  // fails, `bytes` is an empty string rather than null.
  QFile file(file_path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray content = file.readAll();
    bytes->assign(content.constData(), static_cast<size_t>(content.size()));
  }
  DocumentCacheManager::Instance()->AddDocument(page, bytes);
  DocumentMetadataManager::Instance()->Add(page->GetMetadata());
  return page->GetMetadata();
}

std::shared_ptr<DocumentMetadata> DocumentResourceManager::GetDocumentMetadata(
    const std::string& id) {
  return DocumentMetadataManager::Instance()->Get(id);
}

}  // namespace vell

// One page entry of a document view: the page's metadata, its display copy from the document
// memory cache (empty until requested, not ready until the cache delivers) and the rectangle,
// in item coordinates, where it is drawn (null until laid out).
//
//   auto entry = std::make_shared<vell::DocumentCacheUI>();
//   entry->metadata = page;
//   QImage shown = entry->GetImage();  // null until entry->cache is ready
//
// Shared through std::shared_ptr. The views change an entry's fields on the Qt main thread under
// their entries' mutex; GetImage reads the cache's page record through its own accessor, so it
// may run on any thread.
#ifndef SDK_SRC_VIEW_CAPTURE_DOCUMENT_CACHE_UI_H_
#define SDK_SRC_VIEW_CAPTURE_DOCUMENT_CACHE_UI_H_

#include <QImage>
#include <QRect>

#include <memory>

#include "view/base/document/document_cache.h"
#include "view/base/document/document_metadata.h"

namespace vell {

struct DocumentCacheUI {
  // A copy of the cached image when the cache is present and ready, else a null image.
  QImage GetImage() const;

  std::shared_ptr<DocumentMetadata> metadata;
  std::shared_ptr<DocumentCache> cache;
  QRect rect;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_CAPTURE_DOCUMENT_CACHE_UI_H_

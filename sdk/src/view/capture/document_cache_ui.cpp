/*
 * Gives a null image if a link on the way from the cache to its picture is missing, so callers
 * test isNull().
 */
#include "view/capture/document_cache_ui.h"

#include "view/base/document/document_data.h"
#include "view/base/document/document_image.h"

namespace vell {

QImage DocumentCacheUI::GetImage() const {
  if (!cache || !cache->IsReady())
    return QImage();
  std::shared_ptr<DocumentData> data = cache->GetDocumentData();
  if (!data || !data->image || !data->image->image())
    return QImage();
  return *data->image->image();
}

}  // namespace vell

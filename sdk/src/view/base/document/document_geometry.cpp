/*
 * Validates a page's metadata and the target size, lets FitRect place the page, and writes both
 * outputs only after every check has passed.
 */
#include "view/base/document/document_geometry.h"

#include "base/geometry_utils.h"

namespace vell {

bool FitDocumentRect(const std::shared_ptr<DocumentMetadata>& metadata, const QSize& target,
                     QSize* size, QRect* rect) {
  // The null test on the metadata must stay ahead of the reads through it.
  if (!target.isValid() || target.isNull() || !metadata || metadata->size.width() <= 0 ||
      metadata->size.height() <= 0 || metadata->document_id.empty())
    return false;
  const QRect fitted = FitRect(metadata->size, target);
  if (!fitted.isValid() || fitted.isNull())
    return false;
  *rect = fitted;
  *size = fitted.size();
  return true;
}

}  // namespace vell

// Where a document page goes inside a view of a given size.
#ifndef SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_GEOMETRY_H_
#define SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_GEOMETRY_H_

#include <QRect>
#include <QSize>

#include <memory>

#include "view/base/document/document_metadata.h"

namespace vell {

// The page's size fitted into `target` (FitRect). False, with `size` and `rect` untouched,
// when the target is not valid, the metadata is missing, its size is not positive or its
// document id is empty, or the fitted rectangle is empty; else stores the rectangle and its
// size.
bool FitDocumentRect(const std::shared_ptr<DocumentMetadata>& metadata, const QSize& target,
                     QSize* size, QRect* rect);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DOCUMENT_DOCUMENT_GEOMETRY_H_

/*
 * Supplies the defaults for filters whose effect stays within the pixmap; others override
 * boundingRectFor.
 */
#include "view/base/pixmap_filter.h"

namespace base {

QPixmapFilter::QPixmapFilter(FilterType type, QObject* parent) : QObject(parent), type_(type) {}

QPixmapFilter::~QPixmapFilter() = default;

QRectF QPixmapFilter::boundingRectFor(const QRectF& rect) const {
  return rect;
}

}  // namespace base

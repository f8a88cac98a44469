/*
 * Paints the rectangle in the shadow colour on a transparent pixmap sized for the blur, then has
 * the filter turn that pixmap into the shadow.
 */
#include "view/base/drop_shadow_image.h"

#include <QPainter>
#include <QPixmap>

#include "view/base/pixmap_drop_shadow_filter.h"

namespace vell {

QImage MakeDropShadowImage(const QPoint& offset,
                           double blur_radius,
                           const QColor& color,
                           const QSize& size) {
  base::QPixmapDropShadowFilter filter;
  filter.setOffset(QPointF(offset));
  filter.setColor(color);
  filter.setBlurRadius(blur_radius);

  const QRect bounds = filter.boundingRectFor(QRectF(QPointF(0, 0), QSizeF(size))).toAlignedRect();
  const QRect place(-bounds.topLeft(), size);
  QPixmap pixmap(bounds.size());
  pixmap.fill(Qt::transparent);
  {
    // The scope ends the painter before the filter reads the pixmap.
    QPainter painter(&pixmap);
    painter.fillRect(place, color);
  }
  return filter.RenderShadow(pixmap, place, true);
}

}  // namespace vell

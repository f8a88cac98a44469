/*
 * Produces the shadow of a rounded rectangle together with the rectangle it covers, relative to
 * the same origin as `src`. The filter's settings and size form the cache key, so they are
 * complete before the lookup; only a miss paints the shape and renders it.
 */
#include "view/base/rounded_rect_shadow.h"

#include <cstdlib>

#include "view/base/pixmap_drop_shadow_filter.h"
#include "view/base/shadow_pixels.h"

namespace vell {

// Leaves the size alone; a caller that uses the cache sets it separately.
void SetUpShadowFilter(base::QPixmapDropShadowFilter* filter,
                       const QPoint& offset,
                       double blur_radius,
                       const QColor& color,
                       double corner_radius_x,
                       double corner_radius_y,
                       bool cut) {
  filter->setOffset(QPointF(offset));
  filter->setBlurRadius(blur_radius);
  filter->setColor(color);
  filter->setCornerRadius(corner_radius_x, corner_radius_y);
  filter->setCutOut(cut);
}

ShadowImage MakeRoundedRectShadow(const QRect& src,
                                  const QPoint& offset,
                                  double blur_radius,
                                  const QColor& color,
                                  double corner_radius_x,
                                  double corner_radius_y,
                                  bool cut) {
  base::QPixmapDropShadowFilter filter;
  SetUpShadowFilter(&filter, offset, blur_radius, color, corner_radius_x, corner_radius_y, cut);

  const QRectF source(src);
  const QRect result_rect =
      source
          .united(source.translated(QPointF(offset))
                      .adjusted(-blur_radius, -blur_radius, blur_radius, blur_radius))
          .toAlignedRect();
  // Same geometry as result_rect, so the key's size equals that of the canvas rendered below.
  filter.setSize(filter.boundingRectFor(source).toAlignedRect().size());

  QImage cached = filter.CachedShadow();
  if (!cached.isNull())
    return ShadowImage{cached, result_rect};

  QImage canvas(result_rect.size(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(0);
  // Places the shape inside the canvas margin. A 100x50 `src` at (0, 0) with offset (0, 2) and
  // blur 30 gives a 160x110 result at (-30, -28), so the shape sits at (30, 28).
  const QRect cut_rect(QPoint(std::abs(result_rect.x()), std::abs(result_rect.y())), src.size());
  base::FillRoundedRect(&canvas, QRectF(cut_rect), corner_radius_x, corner_radius_y, color);
  QImage shadow = filter.RenderShadow(canvas, cut_rect, cut);
  if (shadow.isNull())
    return ShadowImage();
  return ShadowImage{shadow, result_rect};
}

}  // namespace vell

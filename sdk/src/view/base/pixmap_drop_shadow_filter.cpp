/*
 * Renders a source image's shadow by moving it, blurring it, colouring it and, on request,
 * clearing a rectangle from it, and keeps the result in ShadowCache. Lookups and inserts both
 * build their key from the filter's current settings, so offset, colour, blur and size must be set
 * before either. The shadow has the size of its source: what the offset and blur carry past the
 * edges is lost unless the source has a margin.
 */
#include "view/base/pixmap_drop_shadow_filter.h"

#include <QPainter>

#include "view/base/shadow_blur.h"
#include "view/base/shadow_cache.h"
#include "view/base/shadow_pixels.h"

namespace base {

QPixmapDropShadowFilter::QPixmapDropShadowFilter(QObject* parent)
    : QPixmapFilter(kDropShadowFilter, parent) {}

QPixmapDropShadowFilter::~QPixmapDropShadowFilter() = default;

void QPixmapDropShadowFilter::setCornerRadius(double x, double y) {
  corner_radius_x_ = x;
  corner_radius_y_ = y;
}

ShadowKey QPixmapDropShadowFilter::Key() const {
  return ShadowKey{offset_.x(), offset_.y(), color_.rgba(), blur_radius_, size_, cut_out_};
}

// For a 100x50 rect at (0, 0), offset (8, 8) and blur 1, the moved and grown copy spans (7, 7) to
// (109, 59), so the union is 109x59 at (0, 0).
QRectF QPixmapDropShadowFilter::boundingRectFor(const QRectF& rect) const {
  return rect.united(
      rect.translated(offset_).adjusted(-blur_radius_, -blur_radius_, blur_radius_, blur_radius_));
}

void QPixmapDropShadowFilter::draw(QPainter* painter,
                                   const QPointF& pos,
                                   const QPixmap& pixmap,
                                   const QRectF& src) const {
  if (pixmap.isNull())
    return;
  size_ = pixmap.size();
  // Drawn without a cut-out, so looked up (and stored) as one without.
  ShadowKey key = Key();
  key.cut_out = false;
  QImage shadow = ShadowCache::Find(key);
  // The invalid QRect() makes RenderShadow store the image with cut_out false, the key just looked
  // up, so the next draw finds it.
  if (shadow.isNull())
    shadow = RenderShadow(pixmap, QRect(), true);
  painter->drawImage(pos, shadow);
  if (src.isNull())
    painter->drawPixmap(pos, pixmap);
  else
    painter->drawPixmap(pos, pixmap, src);
}

QImage QPixmapDropShadowFilter::RenderShadow(const QImage& source,
                                             const QRect& cut_rect,
                                             bool cut) const {
  // In device pixels; done without QPainter where the steps allow (shadow_pixels.h).
  const qreal ratio = source.devicePixelRatio();
  QImage placed(source.size(), QImage::Format_ARGB32_Premultiplied);
  placed.setDevicePixelRatio(ratio);
  placed.fill(0);
  const QPointF device_offset = offset_ * ratio;
  // A shift by whole device pixels needs no resampling: offset (0, 2) at ratio 1.5 gives (0, 3)
  // and is copied, while ratio 1.25 gives (0, 2.5) and goes through QPainter.
  if (device_offset == QPointF(device_offset.toPoint())) {
    CopyAt(&placed, source, device_offset.toPoint());
  } else {
    QPainter painter(&placed);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Takes the unscaled offset_, because the painter applies the ratio of `placed` itself.
    painter.drawImage(offset_, source);
  }

  QImage shadow(source.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.setDevicePixelRatio(ratio);
  shadow.fill(0);
  CopyAt(&shadow, BlurredAlpha(placed, blur_radius_), QPoint(0, 0));
  Colorize(&shadow, color_);
  // The cut follows the blur, so its edge stays sharp and no shadow bleeds back into the hole.
  if (cut_rect.isValid() && cut) {
    const QRectF device_cut(cut_rect.x() * ratio, cut_rect.y() * ratio, cut_rect.width() * ratio,
                            cut_rect.height() * ratio);
    // Radii 0: the plain rectangle, every pixel of it cleared.
    ClearRoundedRect(&shadow, device_cut, corner_radius_x_ * ratio, corner_radius_y_ * ratio);
  }
  // Keyed by what the image holds: a shadow rendered without its cut-out is never handed to
  // a caller that wants one with it, nor the other way round.
  ShadowKey key = Key();
  // Key() carries size_, not source.size(), so the caller must have set the size it will look up.
  key.cut_out = cut && cut_rect.isValid();
  ShadowCache::Insert(key, shadow);
  return shadow;
}

QImage QPixmapDropShadowFilter::RenderShadow(const QPixmap& source,
                                             const QRect& cut_rect,
                                             bool cut) const {
  return RenderShadow(source.toImage(), cut_rect, cut);
}

QImage QPixmapDropShadowFilter::CachedShadow() const {
  return ShadowCache::Find(Key());
}

QImage QPixmapDropShadowFilter::CachedShadowFor(const QRect& rect) {
  size_ = boundingRectFor(QRectF(rect)).toAlignedRect().size();
  return CachedShadow();
}

}  // namespace base

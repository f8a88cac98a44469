#include "view/base/pixmap_drop_shadow_filter.h"

#include <QPainter>
#include <QPainterPath>

#include "view/base/shadow_blur.h"
#include "view/base/shadow_cache.h"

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
  QImage shadow = CachedShadow();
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
  QImage placed(source.size(), QImage::Format_ARGB32_Premultiplied);
  placed.setDevicePixelRatio(source.devicePixelRatio());
  placed.fill(0);
  {
    QPainter painter(&placed);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset_, source);
  }

  QImage shadow(source.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.setDevicePixelRatio(source.devicePixelRatio());
  shadow.fill(0);
  {
    QPainter painter(&shadow);
    BlurAlpha(&painter, placed, blur_radius_);

    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shadow.rect(), color_);

    if (cut_rect.isValid() && cut) {
      painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
      painter.setRenderHint(QPainter::Antialiasing);
      if (corner_radius_x_ != 0 || corner_radius_y_ != 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(cut_rect), corner_radius_x_, corner_radius_y_, Qt::AbsoluteSize);
        painter.fillPath(path, QColor(0, 0, 0, 0));
      } else {
        QImage clear(cut_rect.size(), QImage::Format_ARGB32_Premultiplied);
        clear.fill(0);
        painter.drawImage(cut_rect.topLeft(), clear);
      }
    }
  }
  ShadowCache::Insert(Key(), shadow);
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

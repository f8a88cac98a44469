// A drop-shadow filter with corner radii, a cut-out of the source's (rounded) rectangle and the
// process-wide shadow cache, so that each distinct shadow is blurred once.
//
//   base::QPixmapDropShadowFilter filter;  // offset (8, 8), colour (63, 63, 63, 180), blur 1
//   filter.setBlurRadius(30);
//   filter.setOffset(QPointF(0, 2));
//   filter.draw(&painter, pos, pixmap);    // the cached shadow (rendered on a miss), then pixmap
//
// The cache key is the offset, colour, blur radius, the size set with setSize (the size of the
// image whose shadow is wanted) and whether the shadow has the cut-out; not the corner radii.
// draw renders without a cut-out and keys its shadows so. The QPixmap forms
// belong to the Qt main thread; the QImage forms (RenderShadow, CachedShadow, CachedShadowFor)
// may run on any thread, one filter per thread.
#ifndef SDK_SRC_VIEW_BASE_PIXMAP_DROP_SHADOW_FILTER_H_
#define SDK_SRC_VIEW_BASE_PIXMAP_DROP_SHADOW_FILTER_H_

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>

#include "view/base/pixmap_filter.h"
#include "view/base/shadow_key.h"

namespace base {

class QPixmapDropShadowFilter : public QPixmapFilter {
  Q_OBJECT

 public:
  explicit QPixmapDropShadowFilter(QObject* parent = nullptr);
  ~QPixmapDropShadowFilter() override;

  QPointF offset() const { return offset_; }
  void setOffset(const QPointF& offset) { offset_ = offset; }
  QColor color() const { return color_; }
  void setColor(const QColor& color) { color_ = color; }
  double blurRadius() const { return blur_radius_; }
  void setBlurRadius(double radius) { blur_radius_ = radius; }
  double cornerRadiusX() const { return corner_radius_x_; }
  double cornerRadiusY() const { return corner_radius_y_; }
  void setCornerRadius(double x, double y);
  bool cutOut() const { return cut_out_; }
  void setCutOut(bool cut_out) { cut_out_ = cut_out; }
  // The size of the image whose shadow is wanted: part of the cache key.
  QSize size() const { return size_; }
  void setSize(const QSize& size) { size_ = size; }

  // The key of the current settings.
  ShadowKey Key() const;

  // `rect` united with `rect` moved by the offset and grown by the blur radius on every side.
  QRectF boundingRectFor(const QRectF& rect) const override;
  // The cached shadow of `pixmap` (rendered on a miss, without a cut-out) at `pos`, then the
  // part `src` of the pixmap.
  void draw(QPainter* painter,
            const QPointF& pos,
            const QPixmap& pixmap,
            const QRectF& src = QRectF()) const override;

  // Renders the shadow of `source` (an image of its size, the source drawn at the offset,
  // blurred and coloured); with `cut` on and a valid `cut_rect`, the (rounded) rectangle
  // `cut_rect` is cleared from it. Stores it in the cache under Key(), with the cut-out flag
  // saying whether the cut was made, and returns it.
  QImage RenderShadow(const QImage& source, const QRect& cut_rect, bool cut) const;
  QImage RenderShadow(const QPixmap& source, const QRect& cut_rect, bool cut) const;
  // The cached image under Key(), or a null image.
  QImage CachedShadow() const;
  // Sets the size to that of boundingRectFor(rect), aligned outward, then CachedShadow().
  QImage CachedShadowFor(const QRect& rect);

 private:
  QPointF offset_{8, 8};
  QColor color_{63, 63, 63, 180};
  double blur_radius_ = 1.0;
  double corner_radius_x_ = 0;
  double corner_radius_y_ = 0;
  bool cut_out_ = true;
  // Set by the const draw too: the key follows the pixmap drawn.
  mutable QSize size_;
};

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_PIXMAP_DROP_SHADOW_FILTER_H_

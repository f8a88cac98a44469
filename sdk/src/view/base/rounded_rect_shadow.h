// The drop shadow of a (rounded) rectangle, from the shadow cache or rendered now.
//
//   vell::ShadowImage shadow =
//       vell::MakeRoundedRectShadow(QRect(0, 0, 100, 100), QPoint(0, 0), 30, Qt::white, 0, 0,
//                                   true);
//   painter.drawImage(shadow.rect.topLeft(), shadow.image);  // rect is (-30, -30, 160, 160)
//
// The source rectangle is expected at the origin; the result's rectangle is in its
// coordinates. Draws on QImages only, so any thread may call it (the shadow worker does).
#ifndef SDK_SRC_VIEW_BASE_ROUNDED_RECT_SHADOW_H_
#define SDK_SRC_VIEW_BASE_ROUNDED_RECT_SHADOW_H_

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace base {
class QPixmapDropShadowFilter;
}  // namespace base

namespace vell {

// A rendered shadow and the rectangle it covers; both null when there is none.
struct ShadowImage {
  QImage image;
  QRect rect;
};

// Gives `filter` the shadow's offset, blur radius, colour, corner radii and cut-out switch.
void SetUpShadowFilter(base::QPixmapDropShadowFilter* filter,
                       const QPoint& offset,
                       double blur_radius,
                       const QColor& color,
                       double corner_radius_x,
                       double corner_radius_y,
                       bool cut);

ShadowImage MakeRoundedRectShadow(const QRect& src,
                                  const QPoint& offset,
                                  double blur_radius,
                                  const QColor& color,
                                  double corner_radius_x,
                                  double corner_radius_y,
                                  bool cut);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ROUNDED_RECT_SHADOW_H_

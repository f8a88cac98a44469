// The drop shadow of a plain rectangle as an image of its own, with the rectangle cut out.
//
//   QImage shadow = vell::MakeDropShadowImage(QPoint(0, 5), 30, Qt::black, QSize(100, 50));
//   // 160 x 110, transparent, the rectangle's place at (30, 25) cleared
//
// Always renders (the image is also stored in the shadow cache under an invalid size, where
// nothing looks it up). Uses a QPixmap: Qt main thread only.
#ifndef SDK_SRC_VIEW_BASE_DROP_SHADOW_IMAGE_H_
#define SDK_SRC_VIEW_BASE_DROP_SHADOW_IMAGE_H_

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>

namespace vell {

QImage MakeDropShadowImage(const QPoint& offset,
                           double blur_radius,
                           const QColor& color,
                           const QSize& size);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DROP_SHADOW_IMAGE_H_

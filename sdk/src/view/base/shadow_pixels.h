// The pixel steps of rendering a shadow, on ARGB32-premultiplied images, done here rather than
// with QPainter: the raster paint engine splits large fills over a thread pool of its own, and
// the shadow worker renders without handing work to other threads.
//
//   base::CopyAt(&placed, source, QPoint(0, 2));            // composition mode Source
//   base::Colorize(&shadow, QColor(31, 32, 39));             // mode SourceIn with a colour
//   base::ClearRoundedRect(&shadow, cut, 40, 40);            // mode SourceOut, antialiased
//
// Rectangles and radii are in device pixels. Re-entrant; one image per thread.
#ifndef SDK_SRC_VIEW_BASE_SHADOW_PIXELS_H_
#define SDK_SRC_VIEW_BASE_SHADOW_PIXELS_H_

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>

namespace base {

// Writes `source` (converted to ARGB32 premultiplied) over `target` at `offset`, replacing
// what was there; the parts outside `target` are dropped.
void CopyAt(QImage* target, const QImage& source, const QPoint& offset);

// Every pixel becomes `color` with its alpha scaled by the pixel's alpha.
void Colorize(QImage* image, const QColor& color);

// Fills the rounded rectangle (radii in pixels, at most half the sides) with `color`, without
// antialiasing: the pixels whose centres lie inside.
void FillRoundedRect(QImage* image,
                     const QRectF& rect,
                     double radius_x,
                     double radius_y,
                     const QColor& color);

// Clears the rounded rectangle: each pixel keeps the part of it the shape does not cover
// (antialiased edges); pixels wholly inside become fully transparent.
void ClearRoundedRect(QImage* image, const QRectF& rect, double radius_x, double radius_y);

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_SHADOW_PIXELS_H_

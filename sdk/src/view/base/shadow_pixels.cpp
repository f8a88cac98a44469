/*
 * Does the pixel work of a drop shadow in place, on the scan lines of 32-bit premultiplied images.
 * The functions share no state, so the caller decides their order. Both rounded-rectangle
 * functions clamp the radii, limit their loops to the pixels touched and put sample points to the
 * same inside test; they differ in taking one sample or sixteen for each pixel.
 */
#include "view/base/shadow_pixels.h"

#include <algorithm>
#include <cmath>

namespace base {
namespace {

// Whether the point lies inside the rounded rectangle.
bool Inside(const QRectF& rect, double rx, double ry, double x, double y) {
  // Left and top edges count as inside, right and bottom ones do not, so adjoining rectangles
  // never share a point.
  if (x < rect.left() || x >= rect.right() || y < rect.top() || y >= rect.bottom())
    return false;
  if (rx <= 0 || ry <= 0)
    return true;
  // The nearest point of the inner rectangle spanned by the corner centres; away from the corners
  // at least one difference is 0. With left and top 0 and radii 10, point (4,4) gives 0.36 + 0.36,
  // inside, and (2,2) gives 0.64 + 0.64, outside. Radii above half a side would reverse the
  // bounds, which std::clamp does not allow, hence ClampRadii first.
  const double cx = std::clamp(x, rect.left() + rx, rect.right() - rx);
  const double cy = std::clamp(y, rect.top() + ry, rect.bottom() - ry);
  const double dx = (x - cx) / rx;
  const double dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1;
}

void ClampRadii(const QRectF& rect, double* rx, double* ry) {
  *rx = std::min(std::max(*rx, 0.0), rect.width() / 2);
  *ry = std::min(std::max(*ry, 0.0), rect.height() / 2);
}

// The pixel rows and columns the rectangle touches, inside the image.
QRect Touched(const QImage& image, const QRectF& rect) {
  return rect.toAlignedRect().intersected(image.rect());
}

uint8_t Scale(int value, int alpha) {
  // Adding 127 rounds to the nearest value: 3 at alpha 128 gives 511 / 255 = 2, where plain
  // division gives 1.
  return static_cast<uint8_t>((value * alpha + 127) / 255);
}

}  // namespace

void CopyAt(QImage* target, const QImage& source, const QPoint& offset) {
  const QImage from = source.format() == QImage::Format_ARGB32_Premultiplied
                          ? source
                          : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // With no overlap the intersection is empty, its bottom lies above its top, and the loop does
  // not run.
  const QRect area = QRect(offset, from.size()).intersected(target->rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(from.constScanLine(y - offset.y()));
    QRgb* out = reinterpret_cast<QRgb*>(target->scanLine(y));
    std::copy(in + (area.left() - offset.x()), in + (area.right() + 1 - offset.x()),
              out + area.left());
  }
}

void Colorize(QImage* image, const QColor& color) {
  // Scaling all four premultiplied channels by the same alpha keeps each pixel validly
  // premultiplied.
  const QRgb premultiplied = qPremultiply(color.rgba());
  for (int y = 0; y < image->height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < image->width(); ++x) {
      const int alpha = qAlpha(line[x]);
      line[x] = qRgba(Scale(qRed(premultiplied), alpha), Scale(qGreen(premultiplied), alpha),
                      Scale(qBlue(premultiplied), alpha), Scale(qAlpha(premultiplied), alpha));
    }
  }
}

void FillRoundedRect(QImage* image,
                     const QRectF& rect,
                     double radius_x,
                     double radius_y,
                     const QColor& color) {
  ClampRadii(rect, &radius_x, &radius_y);
  const QRgb premultiplied = qPremultiply(color.rgba());
  const QRect area = Touched(*image, rect);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      if (Inside(rect, radius_x, radius_y, x + 0.5, y + 0.5))
        line[x] = premultiplied;
    }
  }
}

void ClearRoundedRect(QImage* image, const QRectF& rect, double radius_x, double radius_y) {
  ClampRadii(rect, &radius_x, &radius_y);
  constexpr int kSamples = 4;  // per axis
  const QRect area = Touched(*image, rect);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          covered += Inside(rect, radius_x, radius_y, x + (sx + 0.5) / kSamples,
                            y + (sy + 0.5) / kSamples);
        }
      }
      if (covered == 0)
        continue;
      // With 4 of 16 samples covered, 255 * 12 / 16 keeps 191; with all 16 covered it keeps 0.
      const int keep = 255 * (kSamples * kSamples - covered) / (kSamples * kSamples);
      const QRgb p = line[x];
      line[x] = qRgba(Scale(qRed(p), keep), Scale(qGreen(p), keep), Scale(qBlue(p), keep),
                      Scale(qAlpha(p), keep));
    }
  }
}

}  // namespace base

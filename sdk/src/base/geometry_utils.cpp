/*
 * Turns sizes, points and seat outlines into Qt geometry with integer pixel results. Unusable
 * input mostly comes back as an empty or null rectangle, which FitRectChecked turns into false for
 * callers that need a yes or no.
 */
#include "base/geometry_utils.h"

#include <QWidget>

#include <cstdlib>
#include <limits>

#include "base/logging.h"

namespace vell {

QRect FitRect(const QSize& image_size, const QSize& dest_size) {
  CHECK(!image_size.isNull() && !dest_size.isEmpty() && !dest_size.isNull())
      << "image is invalid would cause not recoverable error";
  // CHECK logs and carries on, so bad sizes must be turned away again before the division below.
  if (image_size.isNull() || dest_size.isEmpty())
    return QRect();
  // A size such as 0 x 10 or -5 x 0 has no aspect to keep (and its ratio no finite value).
  if (image_size.width() <= 0 || image_size.height() <= 0)
    return QRect();
  const int dest_width = dest_size.width();
  const int dest_height = dest_size.height();
  const double ratio =
      static_cast<double>(image_size.width()) / static_cast<double>(image_size.height());
  int width = 0;
  int height = 0;
  // A wide image starts at full target width and shrinks a pixel at a time until its truncated
  // height fits. For 400 x 300 into 200 x 100, 200 gives height 150, and 134 is the first width
  // giving 100, so the result is 134 x 100 at (33, 0).
  if (ratio > 1) {
    width = dest_width;
    height = static_cast<int>(width / ratio);
    while (height > dest_height) {
      --width;
      height = static_cast<int>(width / ratio);
    }
  } else {
    height = dest_height;
    width = static_cast<int>(height * ratio);
    while (width > dest_width) {
      --height;
      width = static_cast<int>(height * ratio);
    }
  }
  return QRect(std::abs(dest_width - width) / 2, std::abs(dest_height - height) / 2, width, height);
}

bool FitRectChecked(const QSize& image_size, const QSize& dest_size, QRect* rect) {
  const QRect fitted = FitRect(image_size, dest_size);
  // Truncation can leave a side of zero: 1000 x 1 into 100 x 100 gives height 0, which is not
  // valid.
  if (!fitted.isValid() || fitted.isNull())
    return false;
  if (rect)
    *rect = fitted;
  return true;
}

QPoint MapToTopLevel(const QPoint& point, const QWidget* widget) {
  QPoint mapped = point;
  // Stops at the widget without a parent, whose own position is not added.
  while (widget && widget->parentWidget()) {
    mapped = widget->mapToParent(mapped);
    widget = widget->parentWidget();
  }
  return mapped;
}

SizePair SizeToPair(const QSize& size) {
  return SizePair(size.width(), size.height());
}

QSize PairToSize(const SizePair& pair) {
  return QSize(pair.first, pair.second);
}

QPolygon PointsToPolygon(const std::vector<pilot::Point>& points) {
  QPolygon polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const pilot::Point& point : points)
    polygon.append(QPoint(point.x, point.y));
  return polygon;
}

QRect GeometryToRect(int32_t geometry_type, const std::vector<pilot::Point>& points) {
  if (geometry_type != kGeometryTypeRectangle)
    return QRect();
  const pilot::Point* corner = nullptr;
  if (points.size() == 2)
    corner = &points[1];
  else if (points.size() == 4)
    corner = &points[2];
  else
    return QRect();
  // The points come from the device service: a corner at the lowest int has no corner before it.
  if (corner->x == std::numeric_limits<int32_t>::min() ||
      corner->y == std::numeric_limits<int32_t>::min())
    return QRect();
  // This QRect constructor takes an inclusive bottom-right corner, hence the minus one: (0, 0) and
  // (100, 50) give 100 x 50.
  return QRect(QPoint(points[0].x, points[0].y), QPoint(corner->x - 1, corner->y - 1));
}

QRect GeometryToRect(const pilot::Geometry& geometry) {
  return GeometryToRect(geometry.type, geometry.points);
}

}  // namespace vell

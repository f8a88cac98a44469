// Geometry helpers: fitting an image into a rectangle, mapping widget coordinates to the
// top-level widget, and converting between Qt's types and the plain records of the seat layout
// and the document model.
//
//   QRect target;
//   if (vell::FitRectChecked(image.size(), view.size(), &target)) ...
//   QRect desk = vell::GeometryToRect(item_geometry);
//
// Stateless. MapToTopLevel touches widgets and runs on the Qt main thread; the others run on
// any thread.
#ifndef SDK_SRC_BASE_GEOMETRY_UTILS_H_
#define SDK_SRC_BASE_GEOMETRY_UTILS_H_

#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

#include "pilot_types.h"

class QWidget;

namespace vell {

// The form in which the document model and the disk cache keep sizes: (width, height).
using SizePair = std::pair<int, int>;

// The geometry type of a rectangle seat.
constexpr int32_t kGeometryTypeRectangle = 2;

// The largest rectangle of the image's aspect inside `dest_size`, centred in it. The image size
// must not be null and the target neither empty nor null: otherwise a failed check is logged
// and the result is an empty rectangle. An image size without area gives an empty rectangle.
QRect FitRect(const QSize& image_size, const QSize& dest_size);

// FitRect; false (and `rect` untouched) when the result is invalid or null.
bool FitRectChecked(const QSize& image_size, const QSize& dest_size, QRect* rect);

// `point` in `widget`'s coordinates mapped through every parent into the coordinates of the
// top-level widget; a null widget gives the point unchanged.
QPoint MapToTopLevel(const QPoint& point, const QWidget* widget);

SizePair SizeToPair(const QSize& size);
QSize PairToSize(const SizePair& pair);

// One polygon point per outline point, in order.
QPolygon PointsToPolygon(const std::vector<pilot::Point>& points);

// The rectangle of a rectangle seat: with exactly two points from the first to the second, with
// exactly four from the first to the third, the far corner excluded (so width and height are
// the coordinates' differences). Any other type or number of points gives a null rectangle.
QRect GeometryToRect(int32_t geometry_type, const std::vector<pilot::Point>& points);
QRect GeometryToRect(const pilot::Geometry& geometry);

}  // namespace vell

#endif  // SDK_SRC_BASE_GEOMETRY_UTILS_H_

// Where a seat's tile is drawn on screen, by seat item id.
//
//   QPolygonF outline = vell::ItemPolygonById(item_id);
//
// These are the forms without a main window: every lookup finds no tile, so the outline is the
// polygon of a null rectangle (five points at the origin, not an empty polygon) and the
// rectangle is null. The seat layout uses them as its default geometry functions until the
// views install lookups that ask the main window. Qt main thread.
#ifndef SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_
#define SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_

#include <QPolygonF>
#include <QRectF>

#include <string>

namespace vell {

QPolygonF ItemPolygonById(const std::string& item_id);
QRectF ItemRectById(const std::string& item_id);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_

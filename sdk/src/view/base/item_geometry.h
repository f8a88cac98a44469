// Where a seat's tile is drawn on screen, by seat item id.
//
//   QPolygonF outline = vell::ItemPolygonById(item_id);
//   QRectF rect = vell::ItemRectById(item_id);
//
// ItemPolygonById gives the outline, in scene coordinates, of the tile of that item in the main
// window's patrol lesson view; ItemRectById the rectangle at the tile's display position with
// the size of the tile's bounding rectangle. Without a main window, a view or a tile of that
// id they give the polygon of a null rectangle (five points at the origin, not an empty
// polygon) and a null rectangle. The seat layout uses them as its default geometry functions.
//
// The tiles belong to the views, above this part: the main window installs the lookup that
// finds a tile (SetItemTileLookup) when it is created; until then every lookup finds none.
// Qt main thread (the lookup touches widgets); SetItemTileLookup from any thread.
#ifndef SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_
#define SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_

#include <QPolygonF>
#include <QRectF>

#include <string>

namespace vell {

QPolygonF ItemPolygonById(const std::string& item_id);
QRectF ItemRectById(const std::string& item_id);

// Fills the tile's outline and rectangle as above and returns true, or returns false when
// there is no main window, no view or no tile of `item_id`.
using ItemTileLookup = bool (*)(const std::string& item_id, QPolygonF* polygon, QRectF* rect);
// Installs `lookup`; null: every lookup finds no tile again.
void SetItemTileLookup(ItemTileLookup lookup);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_ITEM_GEOMETRY_H_

/*
 * Forwards both queries to one lookup function, held in an atomic pointer that is null until one
 * is installed.
 */
#include "view/base/item_geometry.h"

#include <atomic>

namespace vell {
namespace {

std::atomic<ItemTileLookup> g_tile_lookup{nullptr};

}  // namespace

QPolygonF ItemPolygonById(const std::string& item_id) {
  QPolygonF polygon;
  QRectF rect;
  // Loaded once, so the null test and the call see the same pointer even if another thread
  // replaces it.
  const ItemTileLookup lookup = g_tile_lookup.load();
  if (lookup && lookup(item_id, &polygon, &rect))
    return polygon;
  return QPolygonF(QRectF());
}

QRectF ItemRectById(const std::string& item_id) {
  QPolygonF polygon;
  QRectF rect;
  const ItemTileLookup lookup = g_tile_lookup.load();
  if (lookup && lookup(item_id, &polygon, &rect))
    return rect;
  return QRectF();
}

void SetItemTileLookup(ItemTileLookup lookup) {
  g_tile_lookup.store(lookup);
}

}  // namespace vell

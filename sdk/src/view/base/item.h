// One seat of the classroom layout as the library keeps it (vell::Item), and the empty item
// that a failed lookup returns.
//
//   vell::Item seat = vell::ItemLayoutManager::Instance()->GetItem("desk-01");
//   if (seat.IsEmpty()) return;  // no such seat
//
// A plain value type: copy it freely between threads. The seat layout fills the geometry,
// device, type and grid fields from the service's layout item and keeps `present` and `order`
// for the layout it applied last; `name` stays empty. `list_col` and `list_row` are -1 except
// in the list that the seat layout's Layouted signal carries, where they hold the seat's cell.
#ifndef SDK_SRC_VIEW_BASE_ITEM_H_
#define SDK_SRC_VIEW_BASE_ITEM_H_

#include <QList>
#include <QMetaType>

#include <cstdint>
#include <string>
#include <vector>

#include "pilot_types.h"

namespace vell {

struct Item {
  // The empty item: no id, geometry type and item type -1, not present, no cell.
  static const Item& Empty();

  // Whether this is the empty item's kind of answer: a seat without an id.
  bool IsEmpty() const { return id.empty(); }

  std::string id;
  std::string name;
  // The outline in pixels of the service's layout canvas, as the service sent it.
  std::vector<pilot::Point> points;
  float angle = 0.0f;
  float cx = 0.0f;
  float cy = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  // -1 unknown, 0 point, 1 line, 2 rectangle, 3 circle, 4 ellipse, 5 polygon.
  int32_t geometry_type = -1;
  std::string device_id;
  std::string device_ip;
  pilot::ItemType type = pilot::kItemTypeUnknown;
  // True while the seat is part of the most recently applied layout.
  bool present = false;
  int32_t grid_row = -1;
  int32_t grid_col = -1;
  // The items lying on this seat, as the service sent them.
  std::vector<pilot::LayoutItem> sub_items;
  // The seat's position (from 0) in the last applied layout that contained it.
  int32_t order = 0;
  int32_t list_col = -1;
  int32_t list_row = -1;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::Item)

#endif  // SDK_SRC_VIEW_BASE_ITEM_H_

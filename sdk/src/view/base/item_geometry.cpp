#include "view/base/item_geometry.h"

namespace vell {

QPolygonF ItemPolygonById(const std::string& /*item_id*/) {
  return QPolygonF(QRectF());
}

QRectF ItemRectById(const std::string& /*item_id*/) {
  return QRectF();
}

}  // namespace vell

/*
 * Creates the shared empty item on first use and never frees it, so references stay valid.
 */
#include "view/base/item.h"

namespace vell {

const Item& Item::Empty() {
  static const Item* const empty = new Item();
  return *empty;
}

}  // namespace vell

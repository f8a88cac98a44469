/*
 * Shifts QColor's 8-bit channels into place: (1, 2, 3) gives 0x030201.
 */
#include "app_base/color_ref.h"

namespace vell_app {

int ToColorRef(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace vell_app

/*
 * Gives a shadow key its printable text and its ordering; both read the same seven values in the
 * same sequence.
 */
#include "view/base/shadow_key.h"

#include <tuple>

namespace base {

QString ShadowKey::ToString() const {
  return QStringLiteral("(%1,%2).(%3).(%4).(%5,%6).(%7)")
      .arg(offset_x, 0, 'g', -1)
      .arg(offset_y, 0, 'g', -1)
      .arg(color)
      .arg(blur_radius, 0, 'g', -1)
      .arg(size.width())
      .arg(size.height())
      .arg(cut_out ? 1 : 0);
}

bool operator<(const ShadowKey& a, const ShadowKey& b) {
  // Tuples compare field by field, a later field deciding only between equals; a NaN would break
  // this ordering.
  return std::make_tuple(a.offset_x, a.offset_y, a.color, a.blur_radius, a.size.width(),
                         a.size.height(), a.cut_out) <
         std::make_tuple(b.offset_x, b.offset_y, b.color, b.blur_radius, b.size.width(),
                         b.size.height(), b.cut_out);
}

}  // namespace base

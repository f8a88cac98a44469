// The identity of one rendered drop shadow: what the shadow cache is keyed by.
//
//   base::ShadowKey key{0, 2, QColor(31, 32, 39).rgba(), 40, QSize(1028, 568), true};
//   key.ToString();  // "(0,2).(4280229927).(40).(1028,568).(1)"
//
// Corner radii are not part of the key: shadows that differ only in their radii share one
// entry. A plain value; any thread.
#ifndef SDK_SRC_VIEW_BASE_SHADOW_KEY_H_
#define SDK_SRC_VIEW_BASE_SHADOW_KEY_H_

#include <QRgb>
#include <QSize>
#include <QString>

namespace base {

struct ShadowKey {
  double offset_x = 0;
  double offset_y = 0;
  QRgb color = 0;  // 32-bit ARGB
  double blur_radius = 0;
  QSize size;  // invalid unless set
  bool cut_out = false;

  // "(x,y).(argb).(blur).(width,height).(0|1)", numbers in their shortest form.
  QString ToString() const;
};

// Ordered by offset x, offset y, colour, blur radius, width, height, then cut-out (off first).
bool operator<(const ShadowKey& a, const ShadowKey& b);

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_SHADOW_KEY_H_

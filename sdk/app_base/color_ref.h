// Packs a colour the way the device service and the layout requests expect it: red in the
// lowest byte, then green, then blue, the top byte 0 (0x00BBGGRR, alpha dropped).
// Any thread.
#ifndef SDK_APP_BASE_COLOR_REF_H_
#define SDK_APP_BASE_COLOR_REF_H_

#include <QColor>

namespace vell_app {

int ToColorRef(const QColor& color);

}  // namespace vell_app

#endif  // SDK_APP_BASE_COLOR_REF_H_

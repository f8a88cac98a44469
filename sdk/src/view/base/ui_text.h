// Helpers for texts the views draw by hand: the largest bold UI font size at which a text fits
// a width, and the display name of a device mode.
//
//   vell::FittedText fitted = vell::FitTextFont(name, tile_rect, 0);
//   font.setPixelSize(fitted.pixelSize);  // 0 when no size from the start size to 1 fits
//   QString mode = vell::DeviceModeText(1);  // tr("folder mode")
//
// Qt main thread only (font metrics).
#ifndef SDK_SRC_VIEW_BASE_UI_TEXT_H_
#define SDK_SRC_VIEW_BASE_UI_TEXT_H_

#include <QRect>
#include <QString>

#include <cstdint>

namespace vell {

struct FittedText {
  QRect frame;     // the text box grown by 10 px left and right and 1 px top and bottom, at 0, 0
  QRect textRect;  // where the text goes inside frame: (10, 1) and the text's size
  int32_t pixelSize = 0;
};

// Tries pixel sizes from 32 (ratio 0) or target height x ratio (truncated) down to 1 and
// returns the first at which the one-line text is no wider than the target. Only the width is
// compared. Nothing fits: pixel size 0 with the rectangles measured at size 1. An empty text or
// target, or a start size below 1, gives null rectangles (and that start size).
FittedText FitTextFont(const QString& text, const QRect& target, double ratio);

// "desk mode" (0), "folder mode" (1), "dorv desk mode" (2) or "unknown", translated.
QString DeviceModeText(int mode);

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_UI_TEXT_H_

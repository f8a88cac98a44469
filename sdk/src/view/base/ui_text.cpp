/*
 * Finds a font size by measuring text with font metrics, and maps a mode number to a translated
 * name.
 */
#include "view/base/ui_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QObject>

#include <algorithm>
#include <limits>

#include "view/base/font_substitutions.h"

namespace vell {

FittedText FitTextFont(const QString& text, const QRect& target, double ratio) {
  FittedText result;
  if (text.isEmpty() || target.isEmpty())
    return result;
  InstallFontSubstitutions();

  // Clamped into int's range, where the truncation is defined.
  const int start = ratio == 0
                        ? 32
                        : static_cast<int>(std::clamp(target.height() * ratio,
                                                      double(std::numeric_limits<int>::min()),
                                                      double(std::numeric_limits<int>::max())));
  // Stays the answer when the loop never runs: height 40 with ratio 0.01 gives 0.4, truncated to
  // 0.
  result.pixelSize = start;
  const QString family = QObject::tr("SourceHanSansCN-Bold");
  for (int size = start; size >= 1; --size) {
    QFont font(family);
    font.setPixelSize(size);
    const QRect measured = QFontMetrics(font).boundingRect(text);
    const int width = measured.width();
    const int height = measured.height();
    // A 100 by 20 text gives a 120 by 22 frame. The fit test below uses the bare 100, not the
    // padded 120.
    result.frame = QRect(0, 0, width + 20, height + 2);
    result.textRect = QRect(10, 1, width, height);
    result.pixelSize = size;
    if (width <= target.width())
      return result;
  }
  // Reached with such a start only after size 1 was still too wide.
  if (start >= 1)
    result.pixelSize = 0;
  return result;
}

QString DeviceModeText(int mode) {
  switch (mode) {
    case 0:
      return QObject::tr("desk mode");
    case 1:
      return QObject::tr("folder mode");
    case 2:
      return QObject::tr("dorv desk mode");
    default:
      return QObject::tr("unknown");
  }
}

}  // namespace vell

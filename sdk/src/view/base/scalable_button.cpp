/*
 * Paints the pressed or checked state by changing the painter's transform in PrePaint, so what is
 * drawn under that transform comes out smaller.
 */
#include "view/base/scalable_button.h"

#include <QPainter>
#include <QRect>

namespace vell {

ScalableButton::ScalableButton(QWidget* parent) : StyleableButton(parent) {}

ScalableButton::ScalableButton(const QString& text, QWidget* parent)
    : StyleableButton(text, parent) {}

void ScalableButton::PrePaint(QPainter* painter) {
  if (!pressed_ && !checked_)
    return;
  const double f = scale_factor_;
  // Sizes are truncated to whole pixels: 100 x 100 gives 85 x 85, centred at (7, 7).
  QRect scaled(0, 0, static_cast<int>(width() * f), static_cast<int>(height() * f));
  scaled.moveCenter(rect().center());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->scale(f, f);
  painter->translate(scaled.x(), scaled.y());
}

}  // namespace vell

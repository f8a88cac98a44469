/*
 * Adds the disabled look to ScalableButton's painting: once the base class has done its transform
 * step, PrePaint lowers the painter's opacity.
 */
#include "view/base/scalable_transable_button.h"

#include <QPainter>

namespace vell {

ScalableTransableButton::ScalableTransableButton(QWidget* parent) : ScalableButton(parent) {}

ScalableTransableButton::ScalableTransableButton(const QString& text, QWidget* parent)
    : ScalableButton(text, parent) {}

void ScalableTransableButton::PrePaint(QPainter* painter) {
  ScalableButton::PrePaint(painter);
  if (!isEnabled())
    painter->setOpacity(disabled_opacity_);
}

}  // namespace vell

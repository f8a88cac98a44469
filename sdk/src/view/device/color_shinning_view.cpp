/*
 * Paints a round status dot whose colour is looked up at paint time, so the setters just store
 * their value and ask for a repaint. The shared clock holds a plain pointer to the dot from
 * constructor to destructor.
 */
#include "view/device/color_shinning_view.h"

#include <QPainter>

#include <algorithm>

#include "view/device/device_color.h"

namespace vell {

ColorShinningView::ColorShinningView(QWidget* parent) : View(parent) {
  DeviceColor::Instance()->Register(this);
}

ColorShinningView::~ColorShinningView() {
  // Asks for an existing clock so that a dot destroyed late does not create a new one.
  if (DeviceColor* clock = DeviceColor::InstanceIfExists())
    clock->Unregister(this);
}

void ColorShinningView::SetState(const DeviceState& state) {
  state_ = state;
  // Drops an earlier boot failure, so a later disconnect blinks red instead of staying solid red.
  if (state_.IsAllGood())
    boot_mark_ = kBootDone;
  update();
}

void ColorShinningView::SetBootMark(int boot_mark) {
  boot_mark_ = boot_mark;
  update();
}

QColor ColorShinningView::CurrentColor() const {
  return DeviceColor::Instance()->Color(state_, boot_mark_ == kBootFailed);
}

void ColorShinningView::paintEvent(QPaintEvent* event) {
  View::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(CurrentColor());
  const int diameter = std::min(width(), height());
  QRectF circle(0, 0, diameter, diameter);
  circle.moveCenter(QRectF(rect()).center());
  painter.drawEllipse(circle);
}

}  // namespace vell

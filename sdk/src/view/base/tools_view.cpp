/*
 * The bar's look follows one opacity value, which the fade animation, the mouse and outside
 * callers all write through SetOpacity. Showing the bar or leaving it starts the delay timer,
 * whose timeout runs FadeOut; entering it cancels both and restores full opacity and the shadow.
 * Dragging works apart from this, by moving the widget itself.
 */
#include "view/base/tools_view.h"

#include <QBoxLayout>
#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

#include "view/base/graphics_drop_shadow_effect.h"

namespace vell {

namespace {

constexpr int kFadeDurationMs = 500;
constexpr double kFadedOpacity = 0.5;
constexpr double kPanelRadius = 38;

}  // namespace

ToolsView::ToolsView(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), orientation_(orientation == Qt::Vertical ? Qt::Vertical : Qt::Horizontal) {
  shadow_ = new base::QGraphicsDropShadowEffect(this);
  shadow_->setBlurRadius(40);
  shadow_->setColor(QColor(31, 32, 39, 255));
  shadow_->setOffset(0, 2);

  if (orientation_ == Qt::Vertical) {
    layout_ = new QVBoxLayout(this);
    setContentsMargins(15, 15, 15, 15);
    shadow_->setCornerRadius(10, 10);
  } else {
    layout_ = new QHBoxLayout(this);
    setContentsMargins(40, 6, 40, 6);
    shadow_->setCornerRadius(38, 38);
  }
  layout_->setSpacing(10);

  // The animation writes the "opacity" property, so each step runs SetOpacity. With the default
  // linear easing it passes 0.75 after 250 ms.
  fade_animation_ = new QPropertyAnimation(this, "opacity", this);
  fade_animation_->setKeyValueAt(0, 1.0);
  fade_animation_->setKeyValueAt(1, kFadedOpacity);
  fade_animation_->setDuration(kFadeDurationMs);

  setGraphicsEffect(shadow_);
  setMouseTracking(true);
}

void ToolsView::AddWidget(QWidget* widget) {
  layout_->addWidget(widget, 0, Qt::AlignVCenter);
}

void ToolsView::SetAutoFade(bool auto_fade) {
  // This return prevents a second timer and ensures that the branch for switching off finds one to
  // delete.
  if (auto_fade == auto_fade_)
    return;
  auto_fade_ = auto_fade;
  if (auto_fade_) {
    // The timer is only prepared here; the next show or leave event starts it.
    fade_timer_ = new QTimer(this);
    fade_timer_->setInterval(fade_delay_ms_);
    connect(fade_timer_, &QTimer::timeout, this, &ToolsView::FadeOut);
  } else {
    fade_timer_->stop();
    delete fade_timer_;
    fade_timer_ = nullptr;
    fade_animation_->stop();
  }
}

void ToolsView::SetOpacity(double opacity) {
  opacity_ = opacity;
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Children without the property are skipped, since setProperty would otherwise add a dynamic
    // one to them.
    if (child->property("opacity").isValid())
      child->setProperty("opacity", opacity);
  }
  update();
}

void ToolsView::FadeOut() {
  fade_animation_->start();
  shadow_->setEnabled(false);
  // The timer repeats, so left running it would restart the fade from full opacity at every
  // timeout.
  fade_timer_->stop();
}

void ToolsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (auto_fade_ && fade_timer_)
    fade_timer_->start();
}

void ToolsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (auto_fade_ && fade_timer_)
    fade_timer_->stop();
}

void ToolsView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!auto_fade_ || !fade_timer_)
    return;
  // The animation stops before the opacity is reset, or its next step would overwrite the 1.0.
  fade_animation_->stop();
  fade_timer_->stop();
  SetOpacity(1.0);
  shadow_->setEnabled(true);
}

void ToolsView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (auto_fade_ && fade_timer_)
    fade_timer_->start();
}

void ToolsView::mousePressEvent(QMouseEvent* event) {
  press_position_ = event->position().toPoint();
  dragging_ = true;
}

// Positions are relative to the bar. Pressed at (10, 5) and moved to (13, 9), the bar shifts by
// (3, 4), which puts the cursor back over (10, 5), so press_position_ stays valid throughout the
// drag.
void ToolsView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_)
    move(pos() + (event->position().toPoint() - press_position_));
}

void ToolsView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
}

void ToolsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
  painter.fillPath(panel, Qt::white);
}

}  // namespace vell

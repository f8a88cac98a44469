/*
 * Turns touch and mouse events into the pressed, hovered and checked flags, and paints the button
 * from its style option. Each change of pressed or hovered is followed by update(), so the paint
 * hooks run again and can read the new flags. event() handles touch begin, end and cancel itself,
 * drops the moves the system synthesised, and passes the rest to QPushButton, which dispatches to
 * the mouse and leave handlers.
 */
#include "view/base/styleable_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace vell {

namespace {

bool IsMouseMoveSynthesizedBySystem(const QEvent* event) {
  return event->type() == QEvent::MouseMove &&
         static_cast<const QMouseEvent*>(event)->source() == Qt::MouseEventSynthesizedBySystem;
}

}  // namespace

StyleableButton::StyleableButton(QWidget* parent) : QPushButton(parent) {
  Init();
}

StyleableButton::StyleableButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  Init();
}

void StyleableButton::Init() {
  // Without tracking, Qt sends moves only while a mouse button is held, and plain hovering would
  // not set hovered_.
  setAttribute(Qt::WA_MouseTracking);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // Catches setChecked() calls from code, which pass through no mouse handler.
  connect(this, &QPushButton::toggled, this, [this](bool checked) { checked_ = checked; });
}

void StyleableButton::PrePaint(QPainter*) {}

void StyleableButton::PostPaint(QPainter*) {}

bool StyleableButton::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
      pressed_ = true;
      hovered_ = true;
      // Qt sends the rest of a touch sequence to the widget that accepted its begin.
      event->accept();
      update();
      return true;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      // A cancelled touch (the system took it over) ends the highlight as well.
      pressed_ = false;
      hovered_ = false;
      event->ignore();
      update();
      return true;
    default:
      break;
  }
  if (IsMouseMoveSynthesizedBySystem(event)) {
    event->ignore();
    return true;
  }
  return QPushButton::event(event);
}

bool StyleableButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && IsMouseMoveSynthesizedBySystem(event)) {
    event->ignore();
    return true;
  }
  return QPushButton::eventFilter(watched, event);
}

void StyleableButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  update();
  QPushButton::mousePressEvent(event);
}

void StyleableButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  update();
  QPushButton::mouseReleaseEvent(event);
  // QPushButton toggles only on a release inside the button; the flag follows what it did, so
  // a press dragged off a checkable button does not leave it drawn as checked.
  if (isCheckable())
    checked_ = isChecked();
}

void StyleableButton::mouseMoveEvent(QMouseEvent* event) {
  hovered_ = true;
  update();
  QPushButton::mouseMoveEvent(event);
}

void StyleableButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  pressed_ = false;
  hovered_ = false;
  update();
}

void StyleableButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  PrePaint(&painter);
  QStyleOptionButton option;
  initStyleOption(&option);
  style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
  // The same painter is passed on, so a transform or opacity left by PrePaint also applies here
  // unless the subclass resets it.
  PostPaint(&painter);
}

}  // namespace vell

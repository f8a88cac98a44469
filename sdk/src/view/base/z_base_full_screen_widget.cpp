/*
 * Lays a frameless widget over its parent and keeps the size equal by filtering the parent's
 * resize events. The constructor sets the first size and installs the filter, SetContentWidget
 * places the one content widget, and paintEvent adds the dimming. The drag handlers start nothing
 * until a subclass overrides CanDragAt.
 */
#include "view/base/z_base_full_screen_widget.h"

#include <QColor>
#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vell {

ZBaseFullScreenWidget::ZBaseFullScreenWidget(QWidget* parent, bool full_screen)
    : QWidget(parent, Qt::WindowStaysOnTopHint), full_screen_(full_screen) {
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground, true);
  // WA_TranslucentBackground switches this attribute on as well, so it can be cleared only
  // afterwards.
  setAttribute(Qt::WA_NoSystemBackground, false);
  setObjectName("fullScreenWidget");
  if (parent && full_screen_) {
    resize(parent->width(), parent->height());
    move(0, 0);
  }
  if (parent)
    parent->installEventFilter(this);
}

ZBaseFullScreenWidget::~ZBaseFullScreenWidget() = default;

void ZBaseFullScreenWidget::SetContentWidget(QWidget* widget,
                                             const QMargins& margins,
                                             bool trailing_stretch) {
  // setLayout refuses a second layout, so the old one goes first. Deleting a layout leaves its
  // widgets alive as children of the overlay.
  delete layout();
  auto* box = new QVBoxLayout();
  box->addStretch();
  box->addWidget(widget, 0, Qt::AlignHCenter);
  if (trailing_stretch)
    box->addStretch();
  box->setContentsMargins(margins);
  box->setSpacing(0);
  setLayout(box);
}

bool ZBaseFullScreenWidget::CanDragAt(const QPoint&) {
  return false;
}

bool ZBaseFullScreenWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    if (QWidget* parent_widget = parentWidget())
      resize(parent_widget->size());
  }
  // The base returns false, so the parent still handles its own resize.
  return QObject::eventFilter(watched, event);
}

// QWidget's handler is not called, as it would ignore the event and so pass it to the parent.
void ZBaseFullScreenWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint global = event->globalPosition().toPoint();
  if (CanDragAt(global)) {
    drag_offset_ = global - pos();
    dragging_ = true;
  }
}

void ZBaseFullScreenWidget::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
}

void ZBaseFullScreenWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_)
    move(event->globalPosition().toPoint() - drag_offset_);
}

void ZBaseFullScreenWidget::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!parentWidget())
    return;
  QPainter painter(this);
  // QColor reads #AARRGGBB: 0x66 is 102 of 255, or 40 per cent black, and 0x01 is 1 of 255.
  painter.fillRect(rect(), QColor(full_screen_ ? "#66000000" : "#01000000"));
}

void ZBaseFullScreenWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
}

void ZBaseFullScreenWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
}

void ZBaseFullScreenWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
}

}  // namespace vell

/*
 * Sets up a translucent frame without focus and offers dragging by press, move and release. A
 * subclass turns the dragging on by overriding CanDragAt; until then the handlers only pass their
 * events to QFrame.
 */
#include "view/base/z_pop_dialog.h"

#include <QMouseEvent>

namespace vell {

ZPopDialog::ZPopDialog(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {
  setAttribute(Qt::WA_TranslucentBackground, true);
  // Must follow the line above, which also switches this attribute on.
  setAttribute(Qt::WA_NoSystemBackground, false);
  setFocusPolicy(Qt::NoFocus);
}

ZPopDialog::~ZPopDialog() = default;

bool ZPopDialog::CanDragAt(const QPoint&) {
  return false;
}

bool ZPopDialog::event(QEvent* event) {
  // The window class drop-shadow style has no counterpart here; the native window change is
  // left to Qt.
  return QFrame::event(event);
}

void ZPopDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint global = event->globalPosition().toPoint();
    if (CanDragAt(global)) {
      // Keeping the distance stops the popup's corner from jumping to the cursor.
      drag_offset_ = global - pos();
      dragging_ = true;
    }
  }
  QFrame::mousePressEvent(event);
}

void ZPopDialog::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QFrame::mouseReleaseEvent(event);
}

void ZPopDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_)
    move(event->globalPosition().toPoint() - drag_offset_);
  QFrame::mouseMoveEvent(event);
}

}  // namespace vell

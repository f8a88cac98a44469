/*
 * Resolves a widget to its top-level window, whose native parent then decides whether raising is
 * followed by activation.
 */
#include "view/mainwindow/bring_to_front.h"

#include <QWidget>
#include <QWindow>

namespace vell {

bool HasForeignNativeParent(QWidget* widget) {
  if (!widget)
    return false;
  QWidget* top = widget->window();
  // The handle is null until the native window is created; such a window counts as not embedded.
  const QWindow* handle = top->windowHandle();
  return handle && handle->parent() != nullptr;
}

void BringToFront(QWidget* widget) {
  if (!widget)
    return;
  QWidget* top = widget->window();
  if (HasForeignNativeParent(widget)) {
    top->raise();
    return;
  }
  top->raise();
  top->activateWindow();
}

}  // namespace vell

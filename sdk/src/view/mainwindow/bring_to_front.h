// Brings a widget's window to the front without taking the keyboard from the host.
//
//   vell::BringToFront(main_window);
//
// A widget inside a window of this process (the host's own widget, or a window of its own)
// raises and activates that top-level window: activation belongs to top-level windows, and
// the window gives the focus back to its own focus widget. A window embedded under a foreign
// native parent (another process's window) is only raised, since activating it would take the
// keyboard from the host. Qt main thread only.
#ifndef SDK_SRC_VIEW_MAINWINDOW_BRING_TO_FRONT_H_
#define SDK_SRC_VIEW_MAINWINDOW_BRING_TO_FRONT_H_

class QWidget;

namespace vell {

// Whether the top-level window of `widget` sits under a native window that is not one of this
// process's widgets.
bool HasForeignNativeParent(QWidget* widget);

void BringToFront(QWidget* widget);

}  // namespace vell

#endif  // SDK_SRC_VIEW_MAINWINDOW_BRING_TO_FRONT_H_

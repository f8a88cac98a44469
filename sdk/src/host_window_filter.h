// Makes the library's main window follow the host's top-level window in mode 1: when the host
// shows that window the main window is shown, when the host hides it the main window is closed.
// Nothing happens while no main window exists, and every event goes on to the host's own
// handling unchanged.
//
//   vell::HostWindowFilter::Install(QWidget::find(handle));  // once per process
//
// Install goes from the widget to its top-level widget and installs the filter there, once per
// process: later calls do nothing, so the host's events are never handled twice. A null widget
// (a handle that is no widget of this process) gets no filter and one WARNING. The filter is a
// child of the top-level widget and dies with it. Qt main thread only.
#ifndef SDK_SRC_HOST_WINDOW_FILTER_H_
#define SDK_SRC_HOST_WINDOW_FILTER_H_

#include <QObject>

class QEvent;
class QWidget;

namespace vell {

class HostWindowFilter : public QObject {
  Q_OBJECT

 public:
  // Whether the filter was installed (true) or had been installed before.
  static bool Install(QWidget* host_widget, uintptr_t handle);
  // Whether a filter was installed in this process.
  static bool Installed();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit HostWindowFilter(QWidget* top_level);

  QWidget* const top_level_;
};

}  // namespace vell

#endif  // SDK_SRC_HOST_WINDOW_FILTER_H_

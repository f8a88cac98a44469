// The one top widget of the library's own user interface: it holds the classroom overview
// (the patrol lesson frame) as the only page of a stacked layout and is the host widget of the
// toasts. Once the first tile has painted it brings its top-level window to the front, and
// once the device mode has changed it tells the teacher, in one toast, when the device service
// runs in another mode than the one asked for.
//
//   auto* main_window = new vell::MainWindow(host_widget);  // once per process
//   vell::PatrolLessonView* view = vell::MainWindow::Instance()->GetPatrolLessonView();
//
// Only one main window may exist in a process: a second construction is a failed check (FATAL).
// Instance() is that window, null before its construction and after its destruction. Its
// children are owned through the Qt parent chain; the view controller owns the main window.
// Qt main thread only.
#ifndef SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_
#define SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_

#include <QFrame>

class QHideEvent;
class QShowEvent;
class QStackedLayout;

namespace vell {

struct Device;
class ErrorDevicesView;
class PatrolLessonFrame;
class PatrolLessonView;

class MainWindow : public QFrame {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent);
  ~MainWindow() override;

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  static MainWindow* Instance();

  PatrolLessonFrame* GetPatrolLessonFrame() const { return patrol_lesson_frame_; }
  // The frame's view; null when there is no frame.
  PatrolLessonView* GetPatrolLessonView() const;

  // The toast text for the service's device mode `remote` when `preferred` was asked for.
  static QString DeviceModeMismatchText(int remote, int preferred);

 signals:
  // Declared for the view controller, which connects it; never emitted.
  void sigShowMini();
  // On every show (true) and hide (false).
  void visibleChanged(bool visible);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateView();
  void CreateConnect();
  // The state tasks: after the first painted tile, then after the first device-mode change.
  void OnFirstTilePainted();
  void ShowDeviceModeToast();
  void OnDetectedDeviceError(const Device& device);

  QStackedLayout* stacked_layout_ = nullptr;
  PatrolLessonFrame* patrol_lesson_frame_ = nullptr;
  // The failed-devices panel; nothing attaches one, so a detected device error shows nothing.
  ErrorDevicesView* error_devices_view_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_

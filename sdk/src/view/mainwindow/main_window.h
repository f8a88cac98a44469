// The one top widget of the library's own user interface: it holds the classroom overview
// (the patrol lesson frame) as the only page of a stacked layout, owns the desk live preview
// (hidden until a desk's live stream starts, then over the whole window) and is the host widget
// of the toasts. Once the first tile has painted it brings its top-level window to the front, and
// once the device mode has changed it tells the teacher, in one toast, when the device service
// runs in another mode than the one asked for.
//
//   auto* main_window = new vell::MainWindow(host_widget);  // once per process
//   vell::PatrolLessonView* view = vell::MainWindow::Instance()->GetPatrolLessonView();
//   vell::MainWindow::Instance()->StartItemLive("desk-01");  // the selection popup's "live"
//
// Only one main window may exist in a process: a second construction is a failed check (FATAL).
// Instance() is that window, null before its construction and after its destruction. Its
// children are owned through the Qt parent chain; the view controller owns the main window.
// Qt main thread only.
#ifndef SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_
#define SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_

#include <QFrame>
#include <QString>

#include <string>

class QHideEvent;
class QShowEvent;
class QStackedLayout;

namespace vell {

struct Device;
class DeskLivePreviewView;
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

  DeskLivePreviewView* GetDeskLivePreviewView() const { return desk_live_preview_view_; }

  // Starts the live stream of one item: the device service is asked on the request worker of
  // type 2, and the preview plays the stream and shows itself once the service answered (also
  // when the local play failed). True when the request was queued; false, with a toast, when
  // the preview already plays the item or nothing could be queued. Refusals and failures are
  // reported by toasts and ERROR lines.
  bool StartItemLive(const std::string& item_id);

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
  // The completion of StartItemLive's request, on the Qt main thread.
  void OnItemLiveStarted(const std::string& item_id, int result, const std::string& url);
  // "row R col C" of the item while it is in the layout; empty otherwise.
  static QString ItemDescription(const std::string& item_id);

  QStackedLayout* stacked_layout_ = nullptr;
  PatrolLessonFrame* patrol_lesson_frame_ = nullptr;
  // A child outside the layout; hidden after construction.
  DeskLivePreviewView* desk_live_preview_view_ = nullptr;
  // The failed-devices panel; nothing attaches one, so a detected device error shows nothing.
  ErrorDevicesView* error_devices_view_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_MAINWINDOW_MAIN_WINDOW_H_

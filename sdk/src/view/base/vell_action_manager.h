// The view controller: the object the C interface creates when the host asks for the
// library's window. Its constructor starts the classroom model's managers and the connection
// thread in a fixed order and then its own device-control thread; it starts the live patrol
// video when the first layout arrives, switches the video source when the device mode
// changes, runs device-mode changes as tasks on the device-control thread, and shuts the
// managers down in a fixed order, once per process.
//
// ShowMainWindow(false) creates the library's main window (once) and embeds it: as a child of
// the parent widget; for a native handle, as a child of the widget of this process the handle
// names, or else under that foreign X11 window as its native parent (on a platform without
// native windows, such as offscreen, one WARNING and a top-level window). With keep-on-top the
// window is raised every 500 ms. The main window is held by a guarded pointer: a host that
// deletes its own frame (and with it the main window) first leaves nothing to delete twice.
//
//   auto* controller = new vell::VellActionManager(parent_widget, geometry);  // Qt main thread
//   controller->ShowMainWindow(true);
//   controller->SetDeviceMode(pilot::kDeviceModeFolder);                      // any thread
//   delete controller;  // the shut-down, unless OnExit ran it already
//
// At most one exists at a time (a second construction is a failed check); Instance() is the
// current one or null. Construction, ShowMainWindow, the handlers, the slots and destruction
// run on the Qt main thread; SetDeviceMode may be called from any thread. The shut-down
// destroys the app-base facade and asks the QCoreApplication to quit; it runs at most once
// per process, so a controller created after it finds no facade.
#ifndef SDK_SRC_VIEW_BASE_VELL_ACTION_MANAGER_H_
#define SDK_SRC_VIEW_BASE_VELL_ACTION_MANAGER_H_

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pilot_types.h"
#include "view/base/device_control_task.h"

class QEvent;
class QWidget;
class QWindow;

namespace vell {

class MainWindow;

class VellActionManager : public QObject {
  Q_OBJECT

 public:
  // The host's native window handle.
  using NativeWindow = uintptr_t;
  static constexpr int kKeepOnTopIntervalMs = 500;
  // Told the name of every start step as it begins, in order; for tests.
  using StartProbe = std::function<void(const std::string& step)>;

  // The widget variant: the main window becomes a child of `parent_widget`.
  VellActionManager(QWidget* parent_widget, QRect geometry);
  // The native-window variant: the main window is embedded into `host_window`.
  VellActionManager(NativeWindow host_window, QRect geometry, bool keep_on_top);
  // Runs the shut-down (unless it ran already) and clears Instance().
  ~VellActionManager() override;

  VellActionManager(const VellActionManager&) = delete;
  VellActionManager& operator=(const VellActionManager&) = delete;

  static VellActionManager* Instance();
  // From any thread: hands a device-mode change to the controller that exists; false when there
  // is none. The controller is not destroyed while this runs.
  static bool PostDeviceModeChange(pilot::DeviceMode mode);

  // Tests: the probe every later construction reports its start steps to; empty: none.
  static void SetStartProbe(StartProbe probe);
  // Whether the once-per-process shut-down has run.
  static bool Exited();

  // Unless `hidden`: creates the main window when there is none, embeds it, shows it and gives
  // it the geometry (when valid); starts the keep-on-top tick. Always emits MainWindowCreated
  // and adds the main-window-shown flag to the state machine.
  void ShowMainWindow(bool hidden);

  // Queues a change to `mode` on the device-control thread; true at once.
  bool SetDeviceMode(const pilot::DeviceMode& mode);

  // The main window; null before ShowMainWindow(false) and once it was deleted (also by the
  // host, with its frame).
  MainWindow* main_window() const;
  bool keep_on_top_running() const { return keep_on_top_timer_.isActive(); }
  bool minimized() const { return minimized_; }
  QRect geometry() const { return geometry_; }
  QWidget* parent_widget() const { return parent_widget_; }
  NativeWindow host_window() const { return host_window_; }
  bool keep_on_top() const { return keep_on_top_; }

  // While the main window lies under a foreign native window: the application's quit request
  // hides it first. Qt closes every visible top-level widget before it quits and refuses to
  // close a window that has a native parent, so the quit would never happen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void MainWindowCreated();

 public slots:
  // Hide / show the main window (the main window's sigShowMini reaches OnShowMini).
  void OnShowMini();
  void OnShowMax();

 private slots:
  void OnExit();

 private:
  // Construction steps 1 to 11, shared by both variants.
  void Construct();
  void StartManagers();
  // ShowMainWindow's embedding: the parent widget, the widget the handle names, or the foreign
  // native window.
  void CreateMainWindow();
  void EmbedIntoHostWindow();
  // Every 500 ms with keep-on-top: the main window back over its siblings.
  void OnKeepOnTopTick();
  // The capture requests' start and stop (construction step 10, shut-down step 8).
  static void StartCaptureRequests();
  static void StopCaptureRequests();
  // The nine-step shut-down; nothing once it ran.
  void ShutDown();

  // The connection thread's getLayoutSuccess: the video source of the current mode and the
  // live patrol view.
  void OnLayoutReady();
  // The UI settings' DeviceModeChanged: the video source of the current mode.
  void OnDeviceModeChanged(pilot::DeviceMode device_mode);
  static void StartVideoFrames();

  void StartDeviceControlThread();
  void StopDeviceControlThread();
  void PostDeviceControlTask(std::shared_ptr<DeviceControlTask> task);
  void DeviceControlLoop();

  QPointer<MainWindow> main_window_;
  bool minimized_ = false;
  const NativeWindow host_window_ = 0;
  QWidget* const parent_widget_ = nullptr;
  const QRect geometry_;
  bool keep_on_top_ = false;
  QTimer keep_on_top_timer_;
  // The host's foreign native window, wrapped for the embedding; deleted after the main window.
  QWindow* foreign_host_window_ = nullptr;
  bool foreign_warning_logged_ = false;

  std::unique_ptr<std::thread> device_control_thread_;
  std::mutex device_control_mutex_;
  std::condition_variable device_control_wake_;
  std::deque<std::shared_ptr<DeviceControlTask>> device_control_tasks_;

  // Set before the facade is destroyed: a running device-mode task ends at it.
  std::atomic<bool> exiting_{false};
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_VELL_ACTION_MANAGER_H_

/*
 * Runs the library's window and the managers behind it. Construction connects the signal handlers,
 * starts the managers in order and ends with a thread of its own; a layout signal then starts the
 * video frames and the patrol view. Mode changes are queued as tasks for that thread, while
 * UIConfig's DeviceModeChanged signal switches the frame source. A global atomic pointer names the
 * current controller, with a mutex for callers on other threads, and a process-wide flag keeps a
 * finished shut-down from running again. The destructor goes through that shut-down before it
 * deletes the windows.
 */
#include "view/base/vell_action_manager.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/capture_document_manager.h"
#include "view/base/capture_task_id_manager.h"
#include "view/base/desk_video_frame_manager.h"
#include "view/base/document/document_data_center.h"
#include "view/base/document/document_resource_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/item_video_frame_manager.h"
#include "view/base/request_manager.h"
#include "view/base/server_manager.h"
#include "view/base/set_device_mode_task.h"
#include "view/base/state_machine.h"
#include "view/base/ui_config.h"
#include "view/base/ui_model.h"
#include "view/base/z_ui_data_manager.h"
#include "view/mainwindow/main_window.h"

namespace vell {
namespace {

// The current view controller; the name is the one the failed check shows.
std::atomic<VellActionManager*> g_view_controller{nullptr};
// Held while a caller off the application's thread uses the controller, and while the
// destructor clears g_view_controller: such a caller never holds a destroyed controller.
std::mutex& InstanceUseMutex() {
  // Allocated once and never deleted, so the mutex stays usable while static objects are destroyed
  // at process exit.
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}
// Set once by the shut-down, never cleared.
std::atomic<bool> g_exited{false};

std::mutex& ProbeMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

VellActionManager::StartProbe& Probe() {
  static VellActionManager::StartProbe* probe = new VellActionManager::StartProbe;
  return *probe;
}

// Copies the probe under the lock and calls it after the release, so a probe may itself call
// SetStartProbe without deadlocking.
void ReportStep(const char* step) {
  VellActionManager::StartProbe probe;
  {
    std::lock_guard<std::mutex> lock(ProbeMutex());
    probe = Probe();
  }
  if (probe)
    probe(step);
}

// The modes whose video comes from ItemVideoFrameManager; desk mode uses DeskVideoFrameManager.
bool IsFusionMode(pilot::DeviceMode mode) {
  return mode == pilot::kDeviceModeFolder || mode == pilot::kDeviceModeDorvDesk;
}

}  // namespace

VellActionManager::VellActionManager(QWidget* parent_widget, QRect geometry)
    : parent_widget_(parent_widget), geometry_(geometry) {
  Construct();
}

VellActionManager::VellActionManager(NativeWindow host_window, QRect geometry, bool keep_on_top)
    : host_window_(host_window), geometry_(geometry), keep_on_top_(keep_on_top) {
  Construct();
}

VellActionManager::~VellActionManager() {
  // ShutDown processes pending events, so the tick is cut off before it can be delivered there.
  keep_on_top_timer_.stop();
  disconnect(&keep_on_top_timer_, nullptr, this, nullptr);
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeEventFilter(this);
  ShutDown();
  // A host that deleted its frame took the main window with it: the guarded pointer is null.
  delete main_window_.data();
  // The foreign window goes after the main window, whose native window it parents.
  delete foreign_host_window_;
  foreign_host_window_ = nullptr;
  // Waits for a PostDeviceModeChange call in progress. The task queue and its mutex are members,
  // destroyed only after this body, and later callers load null.
  std::lock_guard<std::mutex> lock(InstanceUseMutex());
  VellActionManager* self = this;
  // Clears the pointer only if it still names this object.
  g_view_controller.compare_exchange_strong(self, nullptr);
}

MainWindow* VellActionManager::main_window() const {
  return main_window_.data();
}

VellActionManager* VellActionManager::Instance() {
  return g_view_controller.load();
}

void VellActionManager::SetStartProbe(StartProbe probe) {
  std::lock_guard<std::mutex> lock(ProbeMutex());
  Probe() = std::move(probe);
}

bool VellActionManager::Exited() {
  return g_exited.load();
}

void VellActionManager::Construct() {
  RegisterMetaTypes();
  CHECK(g_view_controller == 0);
  g_view_controller.store(this);

  // The handlers are connected before StartManagers starts the connection thread, so an early
  // layout is not missed.
  connect(ServerManager::Instance(), &ServerManager::getLayoutSuccess, this,
          &VellActionManager::OnLayoutReady);
  connect(UIConfig::Instance(), &UIConfig::DeviceModeChanged, this,
          &VellActionManager::OnDeviceModeChanged);
  connect(&keep_on_top_timer_, &QTimer::timeout, this, &VellActionManager::OnKeepOnTopTick);
  StartManagers();
}

void VellActionManager::StartManagers() {
  ReportStep("RequestManager");
  RequestManager::Instance()->Initialize();
  ReportStep("DocumentResourceManager");
  DocumentResourceManager::Instance()->Initialize();
  ReportStep("CaptureDocumentManager");
  CaptureDocumentManager::Instance()->Start();
  ReportStep("DocumentDataCenter");
  DocumentDataCenter::Instance()->Start();
  ReportStep("ItemLayoutManager");
  ItemLayoutManager::Instance()->StartLayoutThread();
  ReportStep("StateMachine");
  StateMachine* states = StateMachine::Instance();
  states->Initialize();
  connect(this, &VellActionManager::MainWindowCreated, states, &StateMachine::OnMainWindowCreated);
  ReportStep("ServerManager");
  ServerManager* connection = ServerManager::Instance();
  // Connected before the start, so the thread's first signal is heard.
  states->ConnectConnectionThread(connection);
  connection->Start();
  ReportStep("CaptureTaskIDManager");
  CaptureTaskIDManager::Instance()->Initialize();
  ReportStep("UIModel");
  UIModel::Instance()->Initialize();
  StartCaptureRequests();
  ReportStep("device control thread");
  // The controller is already published by now, so another thread may have queued a mode change;
  // it waits in the queue until this thread starts.
  StartDeviceControlThread();
}

void VellActionManager::StartCaptureRequests() {
  ReportStep("ZUIDataManager");
  ZUIDataManager::Instance()->Start();
}

void VellActionManager::StopCaptureRequests() {
  if (ZUIDataManager* requests = ZUIDataManager::InstanceIfExists())
    requests->Stop();
}

// A repeated call with hidden false reuses the window, shows it again and reapplies a valid
// geometry. With hidden true an existing window is left as it is, and only the signal and the
// state flag go out.
void VellActionManager::ShowMainWindow(bool hidden) {
  // 1.
  if (!main_window_ && !hidden)
    CreateMainWindow();
  // 2.
  emit MainWindowCreated();
  // 3.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Logs only; the window is shown even when no screen is found.
    if (!QGuiApplication::screenAt(QCursor::pos()) && !QGuiApplication::primaryScreen())
      LOG(WARNING) << "current screen is invalid";
  }
  // 4. The host-window style fixes have no meaning on this platform.
  if (!hidden && main_window_) {
    if (host_window_) {
      if (keep_on_top_ && !keep_on_top_timer_.isActive())
        keep_on_top_timer_.start(kKeepOnTopIntervalMs);
      EmbedIntoHostWindow();
    }
    // Must follow the embedding, because setWindowFlags there hides the widget.
    main_window_->show();
    if (geometry_.isValid())
      main_window_->setGeometry(geometry_);
    minimized_ = false;
  }
  // 5.
  if (StateMachine* states = StateMachine::InstanceIfExists())
    states->AddFlags(StateMachine::View, 0x8);
}

void VellActionManager::CreateMainWindow() {
  QWidget* parent = parent_widget_;
  // A handle that names a widget of this process makes that widget the parent.
  if (!parent && host_window_)
    parent = QWidget::find(static_cast<WId>(host_window_));
  // The parent widget wins over the handle. For a foreign handle find returns null, so the window
  // starts without a parent and EmbedIntoHostWindow does the rest.
  main_window_ = new MainWindow(parent);
  connect(main_window_.data(), &MainWindow::sigShowMini, this, &VellActionManager::OnShowMini);
}

void VellActionManager::EmbedIntoHostWindow() {
  // A child of one of this process's widgets is embedded already.
  if (main_window_->parentWidget() || foreign_host_window_)
    return;
  // Every later ShowMainWindow(false) comes through here again, so the flag limits the warning to
  // one per controller.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    if (!foreign_warning_logged_) {
      foreign_warning_logged_ = true;
      LOG(WARNING) << "cannot embed into host window " << host_window_ << " on the "
                   << QGuiApplication::platformName().toStdString()
                   << " platform, showing a top-level window";
    }
    return;
  }
  foreign_host_window_ = QWindow::fromWinId(static_cast<WId>(host_window_));
  if (!foreign_host_window_) {
    LOG(WARNING) << "cannot embed into host window " << host_window_;
    return;
  }
  main_window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // windowHandle() is null until the widget has a native window; asking for winId() forces its
  // creation, so the next line has something to reparent.
  main_window_->winId();
  main_window_->windowHandle()->setParent(foreign_host_window_);
  QCoreApplication::instance()->installEventFilter(this);
}

// Installed on the application object, the filter sees events for other objects too, hence the
// check of watched. Returning false lets the quit event continue to its normal handling.
bool VellActionManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && main_window_ &&
      foreign_host_window_) {
    main_window_->hide();
  }
  return false;
}

void VellActionManager::OnKeepOnTopTick() {
  if (main_window_)
    main_window_->raise();
}

bool VellActionManager::PostDeviceModeChange(pilot::DeviceMode mode) {
  // The lock covers both the load and the queuing, so the destructor cannot finish between them.
  std::lock_guard<std::mutex> lock(InstanceUseMutex());
  VellActionManager* controller = g_view_controller.load();
  return controller && controller->SetDeviceMode(mode);
}

// True means queued, not that the device has changed mode. The task carries the address of
// exiting_, so the flag must outlive it.
bool VellActionManager::SetDeviceMode(const pilot::DeviceMode& mode) {
  PostDeviceControlTask(std::make_shared<SetDeviceModeTask>(mode, &exiting_));
  return true;
}

void VellActionManager::OnExit() {
  ShutDown();
}

void VellActionManager::OnShowMini() {
  if (main_window_)
    main_window_->hide();
  minimized_ = true;
}

void VellActionManager::OnShowMax() {
  if (main_window_)
    main_window_->show();
  minimized_ = false;
}

// The order matters: the connection thread stops before the facade goes, and exiting_ is raised
// before that too, so the join in step 3 waits only for tasks that can see the flag. Managers are
// looked up with InstanceIfExists, so that stopping does not create one.
void VellActionManager::ShutDown() {
  if (g_exited.load())
    return;
  // 1. No connection attempt may run against a destroyed facade.
  if (ServerManager* connection = ServerManager::InstanceIfExists())
    connection->Stop();
  // A device-mode task still running ends at this flag before its next facade call.
  exiting_.store(true);
  // 2. The application object's uninitialisation destroys the facade.
  if (Application* application = Application::Instance())
    application->Uninit();
  else
    vell_app::ZAppInterface::Destroy();
  // 3.
  StopDeviceControlThread();
  // 4.
  if (CaptureDocumentManager* captures = CaptureDocumentManager::InstanceIfExists())
    captures->Stop();
  // 5.
  if (StateMachine* states = StateMachine::InstanceIfExists())
    states->Uninitialize();
  // 6.
  if (DocumentDataCenter* intake = DocumentDataCenter::InstanceIfExists())
    intake->Stop();
  // 7.
  if (ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists())
    layout->StopLayoutThread();
  // 8.
  StopCaptureRequests();
  // 9.
  QCoreApplication::processEvents();
  // Events already queued for this thread were delivered just above, while Exited() still returned
  // false.
  g_exited.store(true);
  QCoreApplication::quit();
}

// Any mode other than desk, folder and dorv desk starts neither source.
void VellActionManager::StartVideoFrames() {
  const pilot::DeviceMode mode = UIConfig::Instance()->GetDeviceMode();
  if (mode == pilot::kDeviceModeDesk)
    DeskVideoFrameManager::Instance()->Start();
  else if (IsFusionMode(mode))
    ItemVideoFrameManager::Instance()->Start();
}

void VellActionManager::OnLayoutReady() {
  StartVideoFrames();
  if (!vell_app::ZAppInterface::Instance())
    return;
  // The spacings are read on this thread and captured by value, so the worker does not touch
  // UIConfig for them.
  UIConfig* settings = UIConfig::Instance();
  const int row_spacing = settings->GetRowSpacing();
  const int column_spacing = settings->GetColumnSpacing();
  // The service call goes to the views' device-request worker: the facade serialises its
  // calls, so on this thread it would wait out any call that hangs in the service (a live
  // stop, up to the client's receive time-out) with the whole user interface frozen.
  RequestManager::Instance()->PostTask(
      [row_spacing, column_spacing](std::shared_ptr<RequestManager::Token>) {
        // Fetched again because the task runs later, and ShutDown may have destroyed the facade
        // since the check above.
        vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
        if (!facade)
          return false;
        if (const pilot::Error error = facade->StartPatrolLive(row_spacing, column_spacing,
                                                               SetDeviceModeTask::PatrolColor())) {
          LOG(ERROR) << "failed to start patrol live, error: " << error;
          return false;
        }
        return true;
      },
      nullptr, false, 2);
}

// Stops both sources, since the previous mode is not passed in. The argument is ignored:
// StartVideoFrames reads the mode from UIConfig.
void VellActionManager::OnDeviceModeChanged(pilot::DeviceMode /*device_mode*/) {
  DeskVideoFrameManager::Instance()->Stop();
  ItemVideoFrameManager::Instance()->Stop();
  StartVideoFrames();
}

void VellActionManager::StartDeviceControlThread() {
  // Ends an earlier thread first, so that two loops do not take tasks from the same queue.
  StopDeviceControlThread();
  device_control_thread_ = std::make_unique<std::thread>([this] { DeviceControlLoop(); });
}

void VellActionManager::StopDeviceControlThread() {
  if (!device_control_thread_)
    return;
  // A thread cannot join itself; std::thread would deadlock or throw.
  if (device_control_thread_->get_id() == std::this_thread::get_id()) {
    LOG(ERROR) << "the device control thread cannot stop itself";
    return;
  }
  // The null task goes to the back of the queue, so tasks queued earlier are still taken first and
  // the join waits for them.
  PostDeviceControlTask(nullptr);
  device_control_thread_->join();
  device_control_thread_.reset();
}

void VellActionManager::PostDeviceControlTask(std::shared_ptr<DeviceControlTask> task) {
  {
    std::lock_guard<std::mutex> lock(device_control_mutex_);
    device_control_tasks_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken thread does not block on it at once.
  device_control_wake_.notify_one();
}

// Takes tasks one at a time in posting order: with A, B and null queued, A and B run and then the
// loop returns.
void VellActionManager::DeviceControlLoop() {
  LOG(INFO) << "start run device control tasks loop";
  for (;;) {
    std::shared_ptr<DeviceControlTask> task;
    {
      std::unique_lock<std::mutex> lock(device_control_mutex_);
      // The predicate covers spurious wake-ups and tasks posted before the thread began waiting.
      device_control_wake_.wait(lock, [this] { return !device_control_tasks_.empty(); });
      task = std::move(device_control_tasks_.front());
      device_control_tasks_.pop_front();
    }
    if (!task) {
      LOG(INFO) << "received a empty task, quiting now";
      LOG(INFO) << "end run device control tasks loop";
      return;
    }
    // Runs without the lock, so a slow task does not block callers that queue more.
    task->Run();
  }
}

}  // namespace vell

#include "vell_ui_thread.h"

#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/at_exit_manager.h"
#include "base/logging.h"
#include "host_window_filter.h"
#include "platform/thread_name.h"
#include "spin_lock.h"
#include "ui_thread_observer.h"
#include "view/base/document/document_cache_manager.h"
#include "view/base/ui_config.h"
#include "view/base/vell_action_manager.h"
#include "view/capture/capture_status_item_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/patrol_lesson_frame.h"
#include "view/patrollesson/patrol_lesson_view.h"

namespace vell {

namespace {

// The callback queue and the thread that drains it. Allocated once and never destroyed: a
// host may exit without stopping the library, and threads that post during static
// destruction must still find the queue and its locks.
struct CallbackQueue {
  std::mutex queue_mutex;
  std::condition_variable queue_condition;
  std::deque<VellUIThread::Task> tasks;  // an empty function is the stop marker
  std::mutex thread_mutex;               // guards creating and ending the thread
  std::thread* thread = nullptr;
};

CallbackQueue& Queue() {
  static CallbackQueue* const queue = new CallbackQueue();
  return *queue;
}

// The id registry: every hash handed out and the string it was made from. Never destroyed,
// like the queue, and never cleared.
struct IdRegistry {
  std::mutex mutex;
  std::map<uint32_t, std::string> strings;
};

IdRegistry& Registry() {
  static IdRegistry* const registry = new IdRegistry();
  return *registry;
}

thread_local bool in_host_code = false;

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr int kIdDigits = 8;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

constexpr char kOrganisationName[] = "PEnDrakel";
constexpr char kApplicationName[] = "vell.ui";
constexpr char kThreadName[] = "vell_ui_thread";
constexpr char kExitLine[] = "vell_ui_thread exit.\n";
constexpr std::chrono::milliseconds kStopPumpPause{5};

// The argument vector handed to the library's QApplication, which keeps `argc` by reference
// and `argv`: the copies live until the process ends, like that object (reachable from here).
struct ArgumentCopy {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  int argc = 0;
};

ArgumentCopy* MakeArgumentCopy(const std::vector<std::string>& arguments) {
  static std::mutex* const mutex = new std::mutex();
  static std::vector<ArgumentCopy*>* const copies = new std::vector<ArgumentCopy*>();
  auto* copy = new ArgumentCopy();
  copy->texts = arguments;
  for (std::string& text : copy->texts)
    copy->pointers.push_back(text.data());
  copy->pointers.push_back(nullptr);
  copy->argc = static_cast<int>(copy->texts.size());
  std::lock_guard<std::mutex> lock(*mutex);
  copies->push_back(copy);
  return copy;
}

std::mutex& StartUpStepMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

std::function<void()>& StartUpStep() {
  static auto* const step = new std::function<void()>();
  return *step;
}

// The view controller is made by the window call; the host only ever deletes it. Its
// destruction runs its shut-down (connection thread, model managers, facade) and ends with a
// request to quit the application's event loop. The member is cleared first, so nothing reached
// during the shut-down finds a controller being destroyed.
void DeleteViewController(VellActionManager*& controller) {
  VellActionManager* doomed = controller;
  controller = nullptr;
  delete doomed;
}

}  // namespace

VellUIThread* VellUIThread::Instance() {
  static VellUIThread instance;
  return &instance;
}

VellUIThread::VellUIThread() {
  std::memset(&config_, 0, sizeof(config_));
}

// Exit-time teardown, for hosts that exit without vell_uninit: a still-running own UI thread
// is asked to quit and waited for (its teardown touches Qt and the model, which must still be
// there), then the callback thread runs what it has queued and ends; then the rest goes in
// member order.
VellUIThread::~VellUIThread() {
  StopAtExit();
  observer_.reset();
  at_exit_manager_.reset();
  service_directory_.clear();
  DeleteViewController(view_controller_);
  ReleaseApplication();
  delete ui_thread_;
  ui_thread_ = nullptr;
}

void VellUIThread::StopAtExit() {
  VellUIThread* self = Instance();
  {
    std::lock_guard<std::mutex> lock(self->start_mutex_);
    if (self->ui_thread_ && self->ui_thread_->joinable()) {
      if (self->IsRunning())
        self->StopOwnLoopAndWait(false);
      self->ui_thread_->join();
    }
  }
  StopCallbackThread();
}

vell_status VellUIThread::Initialize(const vell_config& config,
                                     const std::vector<std::string>& arguments) {
  std::lock_guard<std::mutex> lock(start_mutex_);
  const bool host_thread_mode = config.mode == 1;
  if (host_thread_mode) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
      return VELL_STATUS_NO_APPLICATION;
    if (QThread::currentThread() != application->thread())
      return VELL_STATUS_WRONG_THREAD;
    if (ui_thread_)
      return VELL_STATUS_INVALID_ARGUMENT;
  } else if (ui_thread_) {
    return VELL_STATUS_ALREADY_INITIALIZED;
  }
  if (started_once_.load())
    return VELL_STATUS_INVALID_STATE;

  vell_config normalised = config;
  if (static_cast<uint32_t>(normalised.preferred_device_mode) > 2u)
    normalised.preferred_device_mode = 1;
  if (normalised.eco_idle_seconds == 0)
    normalised.eco_idle_seconds = kDefaultEcoIdleSeconds;
  {
    SpinLock::Scope config_lock(config_lock_);
    config_ = normalised;
  }
  if (config.service_directory) {
    std::lock_guard<std::mutex> directory_lock(service_directory_mutex_);
    service_directory_ = config.service_directory;
  }

  if (host_thread_mode)
    return RunUIThread(GetConfig(), arguments);

  const vell_config copy = GetConfig();
  try {
    ui_thread_ = new std::thread([this, copy, arguments] {
      ui_thread_id_.store(std::this_thread::get_id());
      RunUIThread(copy, arguments);
      // A later thread may get the same id.
      ui_thread_id_.store(std::thread::id());
    });
  } catch (const std::system_error& error) {
    LOG(ERROR) << "failed to create the library's UI thread: " << error.what();
    return VELL_STATUS_FAILED;
  }
  return VELL_STATUS_OK;
}

vell_status VellUIThread::RunUIThread(const vell_config& config,
                                      const std::vector<std::string>& arguments) {
  if (at_exit_manager_)
    return VELL_STATUS_INVALID_STATE;
  at_exit_manager_ = std::make_shared<AtExitManager>();
  started_once_.store(true);
  const bool own_application = config.mode != 1;
  try {
    if (own_application)
      platform::SetCurrentThreadName(kThreadName);
    UIConfig::Instance()->SetDeviceMode(
        static_cast<pilot::DeviceMode>(config.preferred_device_mode));

    SetRunning(true);
    UpdateState(VELL_STATE_STARTING);

    ArgumentCopy* argument_copy = MakeArgumentCopy(arguments);
    const QString module_directory = Application::ModuleDirectory();
    if (!module_directory.isEmpty())
      QCoreApplication::addLibraryPath(module_directory);

    application_ = std::make_shared<Application>(
        argument_copy->argc, argument_copy->pointers.data(), QString::fromLatin1(kOrganisationName),
        QString::fromLatin1(kApplicationName), own_application);

    const int64_t eco_idle_ticks = static_cast<int64_t>(config.eco_idle_seconds) * kTicksPerSecond;

    observer_ = std::make_shared<UIThreadObserver>();
    observer_->ConnectApplication(QCoreApplication::instance());

    {
      std::function<void()> step;
      {
        std::lock_guard<std::mutex> step_lock(StartUpStepMutex());
        step = StartUpStep();
      }
      if (step)
        step();
    }

    if (!application_->Init(QString::fromStdString(service_directory()), eco_idle_ticks)) {
      observer_.reset();
      UpdateState(VELL_STATE_FAILED);
      DeleteViewController(view_controller_);
      ReleaseApplication();
      SetRunning(false);
      return VELL_STATUS_START_FAILED;
    }

    if (vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance()) {
      facade->SetEcoModeQuery([config]() -> bool {
        if (!config.eco_mode_query)
          return false;
        HostCodeScope host_code;
        return config.eco_mode_query(config.user) != 0;
      });
    }

    if (config.document_cache_limit > 0)
      DocumentCacheManager::Instance()->SetMemoryLimit(config.document_cache_limit);

    // Runs before the static objects made during the start-up (Qt's included) are destroyed.
    static std::once_flag exit_hook_once;
    std::call_once(exit_hook_once, [] { std::atexit(&VellUIThread::StopAtExit); });

    UpdateState(VELL_STATE_RUNNING);
    if (!own_application)
      return VELL_STATUS_OK;

    const int exit_code = application_->Exec();
    DestroyUI();
    // The library's QApplication is never destroyed, so nothing else would drop the observer;
    // it goes before the singletons it may reach.
    observer_.reset();
    at_exit_manager_.reset();
    SetRunning(false);
    if (exit_code != 0) {
      UpdateState(VELL_STATE_FAILED);
      return VELL_STATUS_FAILED;
    }
    return VELL_STATUS_OK;
  } catch (...) {
    qCritical("vell_ui_thread exception.");
    DeleteViewController(view_controller_);
    ReleaseApplication();
    UpdateState(VELL_STATE_FAILED);
    // Nothing runs any more: the stop pump and the exit-time teardown must not wait for it.
    SetRunning(false);
    return VELL_STATUS_FAILED;
  }
}

void VellUIThread::UpdateState(vell_state state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (state_.load() == state)
    return;
  state_.store(state);
  const vell_config config = GetConfig();
  if (config.state_callback) {
    const vell_state_callback callback = config.state_callback;
    void* const user = config.user;
    PostCallback([callback, state, user] { callback(state, user); });
  }
  state_condition_.notify_all();
}

bool VellUIThread::WaitForState(std::initializer_list<vell_state> states) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  state_condition_.wait(lock, [this, &states] {
    const vell_state current = state_.load();
    for (vell_state wanted : states) {
      if (current == wanted)
        return true;
    }
    return false;
  });
  return true;
}

vell_config VellUIThread::GetConfig() const {
  SpinLock::Scope lock(config_lock_);
  return config_;
}

void VellUIThread::SetRunning(bool running) {
  std::lock_guard<std::mutex> lock(running_mutex_);
  running_ = running;
}

bool VellUIThread::IsRunning() {
  std::lock_guard<std::mutex> lock(running_mutex_);
  return running_;
}

void VellUIThread::DestroyUI() {
  UpdateState(VELL_STATE_STOPPED);
  main_window_.exchange(nullptr);
  DeleteViewController(view_controller_);
  ReleaseApplication();
}

void VellUIThread::SetViewController(VellActionManager* controller) {
  if (view_controller_ == controller)
    return;
  DeleteViewController(view_controller_);
  view_controller_ = controller;
}

void VellUIThread::ReleaseApplication() {
  if (!application_)
    return;
  application_->Release();
  application_.reset();
}

vell_status VellUIThread::CreateMainWindow(const vell_window_parameters& parameters) {
  // 1. A parent widget must be a widget.
  if (parameters.parent_widget) {
    auto* parent = static_cast<QObject*>(parameters.parent_widget);
    const QMetaObject* meta = parent->metaObject();
    if (!meta || !(qstrcmp(meta->className(), "QWidget") == 0 || parent->inherits("QWidget")))
      return VELL_STATUS_INVALID_PARENT;
  }
  // The controller exists once per process.
  if (VellActionManager::Exited())
    return VELL_STATUS_INVALID_STATE;
  // 2.
  const int32_t mode = GetConfig().mode;
  const bool keep_on_top = mode == 3;
  const auto handle = reinterpret_cast<VellActionManager::NativeWindow>(parameters.parent_window);
  // 3. The main window follows the host's top-level window (once per process).
  if (mode == 1 && handle && !HostWindowFilter::Installed())
    HostWindowFilter::Install(QWidget::find(static_cast<WId>(handle)), handle);

  if (!view_controller_) {
    // 4.
    const QRect geometry(parameters.x, parameters.y, parameters.width, parameters.height);
    // 5.
    VellActionManager* controller;
    if (parameters.parent_widget) {
      controller = new VellActionManager(
          static_cast<QWidget*>(static_cast<QObject*>(parameters.parent_widget)), geometry);
    } else {
      controller = new VellActionManager(handle, geometry, keep_on_top);
    }
    SetViewController(controller);
  }
  // 6. A later call asks the same controller again, with its own hidden switch.
  view_controller_->ShowMainWindow(parameters.hidden != 0);
  // 7. The frame's capture requests reach the observer, once, whichever call made the window.
  MainWindow* main_window = view_controller_->main_window();
  if (main_window && main_window->GetPatrolLessonFrame() && observer_)
    ConnectCaptureItems(main_window->GetPatrolLessonFrame());
  return VELL_STATUS_OK;
}

void VellUIThread::ConnectCaptureItems(PatrolLessonFrame* frame) {
  QObject::connect(frame, &PatrolLessonFrame::CaptureItemsDocument, observer_.get(),
                   &UIThreadObserver::OnCaptureItemsDocument, Qt::UniqueConnection);
}

void* VellUIThread::MainWindowHandle() const {
  MainWindow* main_window = view_controller_ ? view_controller_->main_window() : nullptr;
  return main_window ? reinterpret_cast<void*>(main_window->winId()) : nullptr;
}

CaptureStatusItemView* VellUIThread::GetCaptureStatusItemView() {
  PatrolLessonView* view = GetPatrolLessonView();
  if (!view)
    return nullptr;
  CaptureStatusItemView* status_view = view->GetCaptureStatusItemView();
  if (!status_view)
    LOG(ERROR) << "vell capture status item view is not initialized";
  return status_view;
}

PatrolLessonView* VellUIThread::GetPatrolLessonView() {
  if (!view_controller_ || !VellActionManager::Instance()) {
    LOG(ERROR) << "vell action manager is not initialized";
    return nullptr;
  }
  MainWindow* main_window = view_controller_->main_window();
  if (!main_window) {
    LOG(ERROR) << "vell main window is not initialized";
    return nullptr;
  }
  PatrolLessonView* view = main_window->GetPatrolLessonView();
  if (!view)
    LOG(ERROR) << "vell patrol lesson view is not initialized";
  return view;
}

std::string VellUIThread::RequestTaskId(const std::string& capture_id, const std::string& item_id) {
  const vell_config config = Instance()->GetConfig();
  if (!config.task_id_callback)
    return std::string();
  char buffer[32];
  std::memset(buffer, 0, sizeof(buffer));
  const id_t capture = MakeId(capture_id);
  const id_t item = MakeId(item_id);
  {
    HostCodeScope host_code;
    config.task_id_callback(&capture, &item, buffer, config.user);
  }
  size_t length = 0;
  while (length < sizeof(buffer) && buffer[length] != '\0')
    ++length;
  return std::string(buffer, length);
}

bool VellUIThread::Uninitialize() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (state_.load() != VELL_STATE_RUNNING)
    return false;
  if (GetConfig().mode == 1) {
    DestroyUI();
    return true;
  }
  StopOwnLoopAndWait(true);
  if (ui_thread_ && ui_thread_->joinable())
    ui_thread_->join();
  return true;
}

void VellUIThread::StopOwnLoopAndWait(bool pump_events) {
  while (IsRunning()) {
    // quit() is safe on any thread: off the application's thread it posts the quit itself, and
    // it does nothing while the loop has not started (the next pass asks again).
    if (QCoreApplication::instance()) {
      QCoreApplication::quit();
      if (pump_events)
        QCoreApplication::processEvents();
    }
    std::this_thread::sleep_for(kStopPumpPause);
  }
  std::fputs(kExitLine, stdout);
  std::fflush(stdout);
}

std::string VellUIThread::service_directory() {
  std::lock_guard<std::mutex> lock(service_directory_mutex_);
  return service_directory_;
}

bool VellUIThread::IsOwnUIThread() const {
  return ui_thread_id_.load() == std::this_thread::get_id();
}

void VellUIThread::SetConfigForTesting(const vell_config& config) {
  SpinLock::Scope lock(config_lock_);
  config_ = config;
}

void VellUIThread::SetStartUpStepForTesting(std::function<void()> step) {
  std::lock_guard<std::mutex> lock(StartUpStepMutex());
  StartUpStep() = std::move(step);
}

VellUIThread::CallbackThreadStart VellUIThread::StartCallbackThread() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  if (queue.thread)
    return CallbackThreadStart::kAlreadyRunning;
  try {
    queue.thread = new std::thread(&VellUIThread::CallbackThreadMain);
  } catch (const std::system_error& error) {
    LOG(ERROR) << "failed to create the callback thread: " << error.what();
    return CallbackThreadStart::kFailed;
  }
  return CallbackThreadStart::kStarted;
}

void VellUIThread::PostCallback(Task task) {
  if (!task)
    return;
  CallbackQueue& queue = Queue();
  {
    std::lock_guard<std::mutex> lock(queue.queue_mutex);
    queue.tasks.push_back(std::move(task));
  }
  queue.queue_condition.notify_one();
}

void VellUIThread::StopCallbackThread() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  if (!queue.thread)
    return;
  {
    std::lock_guard<std::mutex> queue_lock(queue.queue_mutex);
    queue.tasks.push_back(Task());
  }
  queue.queue_condition.notify_one();
  queue.thread->join();
  delete queue.thread;
  queue.thread = nullptr;
}

bool VellUIThread::IsCallbackThreadRunning() {
  CallbackQueue& queue = Queue();
  std::lock_guard<std::mutex> lock(queue.thread_mutex);
  return queue.thread != nullptr;
}

void VellUIThread::CallbackThreadMain() {
  CallbackQueue& queue = Queue();
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(queue.queue_mutex);
      queue.queue_condition.wait(lock, [&queue] { return !queue.tasks.empty(); });
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    if (!task)
      return;
    try {
      HostCodeScope host_code;
      task();
    } catch (...) {
      LOG(ERROR) << "callback task threw";
    }
  }
}

bool VellUIThread::InHostCode() {
  return in_host_code;
}

VellUIThread::HostCodeScope::HostCodeScope() : previous_(in_host_code) {
  in_host_code = true;
}

VellUIThread::HostCodeScope::~HostCodeScope() {
  in_host_code = previous_;
}

uint32_t VellUIThread::HashId(const std::string& text) {
  uint32_t hash = kFnvOffsetBasis;
  for (char c : text) {
    if (c == '\0')
      break;
    // Signed widening: a byte of 0x80 or more also flips the upper 24 bits.
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    hash *= kFnvPrime;
  }
  return hash;
}

id_t VellUIThread::MakeId(std::string text) {
  const uint32_t hash = HashId(text);
  {
    IdRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.strings[hash] = std::move(text);
  }
  static const char kDigits[] = "0123456789abcdef";
  id_t id;
  std::memset(&id, 0, sizeof(id));
  for (int i = 0; i < kIdDigits; ++i)
    id.id[i] = kDigits[(hash >> (4 * (kIdDigits - 1 - i))) & 0xf];
  return id;
}

std::string VellUIThread::LookupId(const char* id) {
  if (!id)
    return std::string();
  uint32_t hash = 0;
  for (int i = 0; i < kIdDigits; ++i) {
    const int value = HexDigitValue(id[i]);
    if (value < 0)
      break;  // also stops at the terminating zero
    hash = (hash << 4) | static_cast<uint32_t>(value);
  }
  IdRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.strings.find(hash);
  return it == registry.strings.end() ? std::string() : it->second;
}

size_t VellUIThread::IdRegistrySize() {
  IdRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.strings.size();
}

}  // namespace vell

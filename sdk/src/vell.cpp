// The exported C functions of libvell.so.
#include "vell/vell.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMargins>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/ui_thread.h"
#include "capture_manager/capture_manager.h"
#include "image_record.h"
#include "vell_ui_thread.h"
#include "view/base/ui_config.h"
#include "view/base/vell_action_manager.h"
#include "view/capture/capture_status_item_view.h"
#include "view/mainwindow/main_window.h"
#include "view/patrollesson/item_view.h"
#include "view/patrollesson/patrol_lesson_view.h"

namespace {

using vell::VellUIThread;

// The host's log callback, remembered for the rest of the process (lines are still written
// while the library's singletons are destroyed at exit).
std::atomic<vell_log_callback> g_log_callback{nullptr};

void ForwardLogLine(const std::string& line, int& severity) {
  const vell_log_callback callback = g_log_callback.load();
  if (!callback)
    return;
  VellUIThread::HostCodeScope host_code;
  callback(line.c_str(), severity);
}

// Calls that would deadlock: from inside host code (a callback, the eco-mode query, the log
// callback) or on the library's own UI thread.
bool OnRefusedThread() {
  return VellUIThread::InHostCode() || VellUIThread::Instance()->IsOwnUIThread();
}

bool OffApplicationThread() {
  QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() != application->thread();
}

// How often a waiting export looks whether its task can still run.
constexpr int kWaitSliceMs = 20;

// One export's work handed to the Qt main thread, shared by the waiting export and the task:
// each holds one reference and the last one frees it. The result reads "not running" until
// the task writes it, so a wait that ends without the task (its event was discarded, or the
// library's loop is gone) reports 4.
struct HandOff {
  std::function<vell_status()> work;
  std::atomic<int> references{2};
  std::atomic<bool> ran{false};
  std::mutex mutex;
  vell_status result = VELL_STATUS_NOT_RUNNING;  // guarded by mutex
  bool done = false;                             // guarded by mutex
  QEventLoop* loop = nullptr;                    // guarded by mutex; the waiter's local loop
};

void Release(HandOff* hand_off) {
  if (hand_off->references.fetch_sub(1) == 1)
    delete hand_off;
}

void RunHandOff(void* data) {
  auto* hand_off = static_cast<HandOff*>(data);
  // A task that reaches the main thread after the stop finds nothing to work on.
  const vell_status result = VellUIThread::Instance()->state() == VELL_STATE_RUNNING
                                 ? hand_off->work()
                                 : VELL_STATUS_NOT_RUNNING;
  {
    std::lock_guard<std::mutex> lock(hand_off->mutex);
    hand_off->result = result;
    hand_off->done = true;
    hand_off->ran.store(true);
    if (hand_off->loop)
      QMetaObject::invokeMethod(hand_off->loop, "quit", Qt::QueuedConnection);
  }
  Release(hand_off);
}

// Whether the wait for `token` should go on: the task may still run while the Qt side runs.
bool TaskMayStillRun(const std::shared_ptr<vell::UIThread::Token>& token) {
  return !token->Wait(-1) && VellUIThread::Instance()->IsRunning();
}

// The waiter's end: its own reference, and the task's when the task will never run.
vell_status FinishHandOff(HandOff* hand_off, const std::shared_ptr<vell::UIThread::Token>& token) {
  vell_status result;
  {
    std::lock_guard<std::mutex> lock(hand_off->mutex);
    result = hand_off->result;
    hand_off->loop = nullptr;
  }
  // Nothing was posted, or the event was discarded unrun: the task's reference is ours too.
  if (!token || (token->Wait(-1) && !hand_off->ran.load()))
    Release(hand_off);
  Release(hand_off);
  return result;
}

// Posts `work` to the Qt main thread (inline when the caller is there); null token when no
// dispatcher exists any more.
std::shared_ptr<vell::UIThread::Token> Post(HandOff* hand_off) {
  vell::UIThread* dispatcher = vell::UIThread::InstanceIfExists();
  if (!dispatcher)
    return nullptr;
  return dispatcher->Run(&RunHandOff, hand_off);
}

// Token hand-off: the caller blocks until the task has run (or can no longer run).
vell_status RunAndWait(std::function<vell_status()> work) {
  auto* hand_off = new HandOff();
  hand_off->work = std::move(work);
  const std::shared_ptr<vell::UIThread::Token> token = Post(hand_off);
  while (token && !token->Wait(kWaitSliceMs)) {
    if (!VellUIThread::Instance()->IsRunning())
      break;
  }
  return FinishHandOff(hand_off, token);
}

// Loop hand-off: the caller's own events keep flowing in a local loop until the task has run.
vell_status RunInLocalLoop(std::function<vell_status()> work) {
  auto* hand_off = new HandOff();
  hand_off->work = std::move(work);
  QEventLoop loop;
  {
    std::lock_guard<std::mutex> lock(hand_off->mutex);
    hand_off->loop = &loop;
  }
  const std::shared_ptr<vell::UIThread::Token> token = Post(hand_off);
  bool run_loop = false;
  if (token) {
    std::lock_guard<std::mutex> lock(hand_off->mutex);
    run_loop = !hand_off->done;
  }
  if (run_loop) {
    // A completion before the loop starts has already posted its quit, which the loop takes
    // as soon as it runs. The timer ends the wait for a task that will never run.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&loop, &token] {
      if (!TaskMayStillRun(token))
        loop.quit();
    });
    watch.start(kWaitSliceMs);
    loop.exec();
  }
  return FinishHandOff(hand_off, token);
}

// Posts `function` to the Qt main thread and returns without waiting.
void PostOnly(vell::UIThread::Function function) {
  if (vell::UIThread* dispatcher = vell::UIThread::InstanceIfExists())
    dispatcher->Run(function, nullptr);
}

bool IsRunning() {
  return VellUIThread::Instance()->state() == VELL_STATE_RUNNING;
}

bool HasViewController() {
  if (vell::VellActionManager::Instance())
    return true;
  LOG(ERROR) << "vell action manager is not initialized";
  return false;
}

const char* TextOrNull(const char* text) {
  return text ? text : "null";
}

// The checks of the item-name calls that need the Qt main thread: the view controller, the
// main window and the patrol lesson view, each missing link logged.
vell::PatrolLessonView* ItemViews() {
  if (!VellUIThread::Instance()->view_controller() || !vell::VellActionManager::Instance()) {
    LOG(ERROR) << "vell action manager is not initialized";
    return nullptr;
  }
  return VellUIThread::Instance()->GetPatrolLessonView();
}

vell::UIConfig* Settings() {
  return vell::UIConfig::InstanceIfExists();
}

int32_t CurrentDeviceMode() {
  vell::UIConfig* settings = Settings();
  if (!settings)
    return -1;
  const int32_t mode = static_cast<int32_t>(settings->GetDeviceMode());
  return mode >= 0 && mode <= 2 ? mode : -1;
}

vell::CaptureManager::TaskIdSource TaskIds() {
  return &VellUIThread::RequestTaskId;
}

vell_status FlushNow() {
  vell::MainWindow* main_window = vell::MainWindow::Instance();
  if (!main_window)
    return VELL_STATUS_FAILED;
  main_window->update();
  return VELL_STATUS_OK;
}

void FlushTask(void*) {
  FlushNow();
}

}  // namespace

extern "C" {

VELL_API vell_status vell_init(const vell_config* config) {
  if (!config)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (OnRefusedThread())
    return VELL_STATUS_WRONG_THREAD;
  if (config->mode == 1) {
    if (!QCoreApplication::instance())
      return VELL_STATUS_NO_APPLICATION;
    if (OffApplicationThread())
      return VELL_STATUS_WRONG_THREAD;
  }

  // A negative count counts as none; a null vector or entry ends the list.
  std::vector<std::string> arguments;
  if (config->argv) {
    for (int32_t i = 0; i < config->argc && config->argv[i]; ++i)
      arguments.emplace_back(config->argv[i]);
  }

  if (config->log_callback) {
    g_log_callback.store(config->log_callback);
    vell::SetLogSink(vell::LogDomain::kCore, &ForwardLogLine);
  }

  const VellUIThread::CallbackThreadStart started = VellUIThread::StartCallbackThread();
  if (started == VellUIThread::CallbackThreadStart::kFailed)
    return VELL_STATUS_FAILED;

  VellUIThread* host = VellUIThread::Instance();
  const vell_status result = host->Initialize(*config, arguments);
  if (result != VELL_STATUS_OK) {
    // A refused start leaves a running library's callback thread alone.
    if (started == VellUIThread::CallbackThreadStart::kStarted)
      VellUIThread::StopCallbackThread();
    return result;
  }
  host->WaitForState({VELL_STATE_RUNNING, VELL_STATE_FAILED});
  return VELL_STATUS_OK;
}

VELL_API vell_status vell_uninit(void) {
  if (OnRefusedThread())
    return VELL_STATUS_WRONG_THREAD;
  VellUIThread* host = VellUIThread::Instance();
  if (host->GetConfig().mode == 1 && OffApplicationThread())
    return VELL_STATUS_WRONG_THREAD;
  if (host->state() != VELL_STATE_RUNNING || !host->Uninitialize()) {
    VellUIThread::StopCallbackThread();
    return VELL_STATUS_NOT_RUNNING;
  }
  VellUIThread::StopCallbackThread();
  return VELL_STATUS_OK;
}

VELL_API vell_state vell_get_state(void) {
  return VellUIThread::Instance()->state();
}

VELL_API void vell_get_version(int32_t version[3]) {
  if (!version)
    return;
  version[0] = VELL_VERSION_MAJOR;
  version[1] = VELL_VERSION_MINOR;
  version[2] = VELL_VERSION_PATCH;
}

VELL_API vell_status vell_ui_create_window(const vell_window_parameters* parameters) {
  if (!parameters)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!IsRunning())
    return VELL_STATUS_INVALID_STATE;
  const vell_window_parameters copy = *parameters;
  vell_status result = RunAndWait([copy]() -> vell_status {
    VellUIThread* host = VellUIThread::Instance();
    const vell_status created = host->CreateMainWindow(copy);
    host->set_main_window(host->MainWindowHandle());
    return created;
  });
  // A task that never ran because the Qt side had stopped made nothing.
  if (result == VELL_STATUS_NOT_RUNNING)
    result = VELL_STATUS_INVALID_STATE;
  return result;
}

VELL_API vell_status vell_ui_flush_window(void) {
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (vell::UIThread::IsUIThread())
    return FlushNow();
  PostOnly(&FlushTask);
  return VELL_STATUS_OK;
}

VELL_API void* vell_ui_get_widget(void) {
  return static_cast<QWidget*>(vell::MainWindow::Instance());
}

VELL_API void* vell_ui_get_window(void) {
  if (!IsRunning())
    return nullptr;
  return VellUIThread::Instance()->main_window();
}

VELL_API vell_ui_config* vell_ui_get_config(vell_ui_config* config) {
  if (!config)
    return nullptr;
  vell::UIConfig* settings = Settings();
  if (!settings)
    return config;
  const QColor color = settings->GetBackgroundColor();
  config->background_color =
      (static_cast<uint32_t>(color.alpha()) << 24) | (static_cast<uint32_t>(color.red()) << 16) |
      (static_cast<uint32_t>(color.green()) << 8) | static_cast<uint32_t>(color.blue());
  const QMargins margins = settings->GetMargins();
  config->margins[0] = margins.left();
  config->margins[1] = margins.top();
  config->margins[2] = margins.right();
  config->margins[3] = margins.bottom();
  return config;
}

VELL_API vell_status vell_ui_set_config(const vell_ui_config* config) {
  if (!config)
    return VELL_STATUS_INVALID_ARGUMENT;
  vell::UIConfig* settings = Settings();
  if (!settings)
    return VELL_STATUS_NOT_RUNNING;
  const uint32_t value = config->background_color;
  settings->SetBackgroundColor(
      QColor(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
             static_cast<int>(value & 0xff), static_cast<int>((value >> 24) & 0xff)));
  settings->SetMargins(
      QMargins(config->margins[0], config->margins[1], config->margins[2], config->margins[3]));
  return VELL_STATUS_OK;
}

VELL_API vell_status vell_ui_get_item_name(const char* item_id, char* buffer, size_t size) {
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (!buffer || !item_id)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!vell::UIThread::IsUIThread())
    return VELL_STATUS_WRONG_THREAD;
  vell::PatrolLessonView* view = ItemViews();
  if (!view)
    return VELL_STATUS_NOT_RUNNING;
  const std::string id = VellUIThread::LookupId(item_id);
  vell::ItemView* tile = view->FindItemView(id);
  if (!tile) {
    LOG(ERROR) << "vell item view is not found for item cid: " << item_id << " item id: " << id
               << ", failed to get item name";
    return VELL_STATUS_ITEM_NOT_FOUND;
  }
  const std::string name = tile->GetItemName().toStdString();
  if (name.empty()) {
    LOG(ERROR) << "item name is empty for item cid: " << item_id << " item id: " << id;
    return VELL_STATUS_ITEM_NOT_FOUND;
  }
  if (name.size() >= size) {
    LOG(ERROR) << "item name is too long for item cid: " << item_id << " item id: " << id
               << ", size: " << name.size() << ", max size: " << size;
    return VELL_STATUS_INVALID_ARGUMENT;
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return VELL_STATUS_OK;
}

VELL_API vell_status vell_ui_set_item_name(const char* item_id, const char* name) {
  LOG(INFO) << "set item name which item cid: " << TextOrNull(item_id)
            << " item id: " << VellUIThread::LookupId(item_id)
            << " item name: " << TextOrNull(name);
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (!name || name[0] == '\0') {
    LOG(ERROR) << "item name is empty";
    return VELL_STATUS_INVALID_ARGUMENT;
  }
  if (!item_id)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!vell::UIThread::IsUIThread())
    return VELL_STATUS_WRONG_THREAD;
  vell::PatrolLessonView* view = ItemViews();
  if (!view)
    return VELL_STATUS_NOT_RUNNING;
  const std::string id = VellUIThread::LookupId(item_id);
  vell::ItemView* tile = view->FindItemView(id);
  if (!tile) {
    LOG(ERROR) << "failed to set item name: " << name
               << ", vell item view is not found for item cid: " << item_id << " item id: " << id;
    return VELL_STATUS_ITEM_NOT_FOUND;
  }
  tile->SetItemName(QString::fromUtf8(name));
  return VELL_STATUS_OK;
}

VELL_API vell_status vell_ui_patrol_capture_view_clear(void) {
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (!HasViewController())
    return VELL_STATUS_NOT_RUNNING;
  return RunAndWait([]() -> vell_status {
    vell::CaptureStatusItemView* status_view = VellUIThread::Instance()->GetCaptureStatusItemView();
    if (!status_view)
      return VELL_STATUS_FAILED;
    if (status_view->IsCapturing())
      return VELL_STATUS_BUSY;
    status_view->Clear();
    return VELL_STATUS_OK;
  });
}

VELL_API vell_status vell_ui_patrol_capture_view_get_visible(uint8_t* visible) {
  if (!visible)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (!HasViewController())
    return VELL_STATUS_NOT_RUNNING;
  // The task writes a shared byte, never the caller's: a wait that ends without the task (the
  // library stopping) leaves nothing behind that writes to the caller's memory later.
  auto answer = std::make_shared<std::atomic<uint8_t>>(0);
  const vell_status result = RunAndWait([answer]() -> vell_status {
    vell::CaptureStatusItemView* status_view = VellUIThread::Instance()->GetCaptureStatusItemView();
    if (!status_view)
      return VELL_STATUS_FAILED;
    answer->store(status_view->isVisible() ? 1 : 0);
    return VELL_STATUS_OK;
  });
  if (result == VELL_STATUS_OK)
    *visible = answer->load();
  return result;
}

VELL_API vell_status vell_ui_patrol_capture_view_set_visible(int32_t visible) {
  if (visible != 0 && visible != 1)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  if (!HasViewController())
    return VELL_STATUS_NOT_RUNNING;
  return RunAndWait([visible]() -> vell_status {
    vell::CaptureStatusItemView* status_view = VellUIThread::Instance()->GetCaptureStatusItemView();
    if (!status_view)
      return VELL_STATUS_FAILED;
    if (status_view->IsCapturing())
      return VELL_STATUS_BUSY;
    status_view->setVisible(visible == 1);
    return VELL_STATUS_OK;
  });
}

VELL_API vell_status vell_capture_start(const vell_capture_parameters* parameters) {
  if (!parameters)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  // Only the first byte is read.
  const bool split = reinterpret_cast<const uint8_t*>(parameters)[0] != 0;
  VellUIThread::Instance()->set_split_document(split);
  return RunInLocalLoop([split]() -> vell_status {
    vell::CaptureStatusItemView* status_view = VellUIThread::Instance()->GetCaptureStatusItemView();
    if (!status_view) {
      LOG(ERROR) << "Failed to get capture status item view.";
      return VELL_STATUS_NOTHING_TO_CAPTURE;
    }
    if (status_view->GetItemViews().isEmpty()) {
      LOG(ERROR) << "No items to capture.";
      return VELL_STATUS_NOTHING_TO_CAPTURE;
    }
    return vell::CaptureManager::Instance()->CaptureDocuments(TaskIds(), split)
               ? VELL_STATUS_OK
               : VELL_STATUS_FAILED;
  });
}

VELL_API vell_status vell_capture_items_start(const vell_id_t* ids,
                                              int32_t count,
                                              const vell_capture_parameters* parameters) {
  if (!parameters)
    return VELL_STATUS_INVALID_ARGUMENT;
  if (count < 0 || (!ids && count > 0))
    return VELL_STATUS_INVALID_ARGUMENT;
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  const bool split = reinterpret_cast<const uint8_t*>(parameters)[0] != 0;
  VellUIThread::Instance()->set_split_document(split);
  // The ids are looked up now, on the caller's thread, while its array is valid.
  std::vector<std::string> item_ids;
  item_ids.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    char text[sizeof(ids[i].id) + 1];
    std::memcpy(text, ids[i].id, sizeof(ids[i].id));
    text[sizeof(ids[i].id)] = '\0';
    item_ids.push_back(VellUIThread::LookupId(text));
  }
  return RunInLocalLoop([item_ids, split]() -> vell_status {
    return vell::CaptureManager::Instance()->CaptureItems(item_ids, TaskIds(), split)
               ? VELL_STATUS_OK
               : VELL_STATUS_FAILED;
  });
}

VELL_API vell_status vell_capture_stop(void) {
  if (!IsRunning())
    return VELL_STATUS_NOT_RUNNING;
  return RunInLocalLoop([]() -> vell_status {
    return vell::CaptureManager::Instance()->StopCapture() ? VELL_STATUS_OK : VELL_STATUS_FAILED;
  });
}

VELL_API vell_status vell_set_device_mode(int32_t mode) {
  if (mode < 0 || mode > 2)
    return VELL_STATUS_INVALID_ARGUMENT;
  const int32_t current = CurrentDeviceMode();
  if (mode == current) {
    LOG(ERROR) << "device mode is the same as before, current mode: " << current
               << " preferred mode: " << mode;
    return VELL_STATUS_FAILED;
  }
  if (!vell::VellActionManager::PostDeviceModeChange(static_cast<pilot::DeviceMode>(mode))) {
    LOG(ERROR) << "vell action manager is not initialized";
    return VELL_STATUS_NOT_RUNNING;
  }
  return VELL_STATUS_OK;
}

VELL_API int32_t vell_get_device_mode(void) {
  return CurrentDeviceMode();
}

VELL_API vell_status vell_enum_device(void) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application)
    return VELL_STATUS_NO_APPLICATION;
  if (QThread::currentThread() == application->thread())
    return VELL_STATUS_WRONG_THREAD;
  return VELL_STATUS_NOT_SUPPORTED;
}

VELL_API vell_status vell_device_config_wifi(void) {
  return VELL_STATUS_NOT_SUPPORTED;
}

VELL_API uint8_t* vell_image_get_data(const vell_image* image) {
  return image ? image->data : nullptr;
}

VELL_API int32_t vell_image_get_data_size(const vell_image* image) {
  return image ? image->size : 0;
}

VELL_API int32_t vell_image_get_format(const vell_image* image) {
  return image ? image->format : 0;
}

VELL_API int32_t vell_image_get_width(const vell_image* image) {
  return image ? image->width : 0;
}

VELL_API int32_t vell_image_get_height(const vell_image* image) {
  return image ? image->height : 0;
}

VELL_API void vell_image_ref(vell_image* image) {
  vell::RefImage(image);
}

VELL_API void vell_image_release(vell_image* image) {
  vell::ReleaseImage(image);
}

}  // extern "C"

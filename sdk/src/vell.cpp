// The exported C functions of libvell.so.
#include "vell/vell.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

#include "base/logging.h"
#include "image_record.h"
#include "vell_ui_thread.h"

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

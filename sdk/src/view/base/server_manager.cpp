/*
 * Runs the connection to the service on its own thread. The loop in run calls Attempt and, between
 * failures, PauseUntil; after a success it publishes the service's answer, then WaitForLayout
 * holds the thread until the seat layout is there. The constructor creates the objects run relies
 * on, so it has to finish on the main thread before Start. Stop reaches the thread through the
 * atomic stop_, which the loop and both waits poll.
 */
#include "view/base/server_manager.h"

#include <QCoreApplication>
#include <QSize>

#include <algorithm>
#include <string>
#include <thread>

#include "app_base/ZAppInterface.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "base/version_manager.h"
#include "view/base/item_layout_manager.h"
#include "view/base/ui_config.h"
#include "view/base/z_ui_data_manager.h"

namespace vell {

ServerManager* ServerManager::Instance() {
  return LazyInstance<ServerManager>::Get([] { return new ServerManager(); });
}

ServerManager* ServerManager::InstanceIfExists() {
  return LazyInstance<ServerManager>::GetIfExists();
}

ServerManager::ServerManager() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "ServerManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  RegisterMetaTypes();
  // The UI settings and the capture requests are QObjects of the main thread: make sure they
  // exist before the connection thread first asks for them. The seat layout is only looked up (it
  // needs the facade, which its owner creates first).
  UIConfig::Instance();
  VersionManager::Instance();
  ZUIDataManager::Instance();
  SetServiceConnected(false);
}

// A QThread must not be destroyed while its thread runs; Stop returns only after run has.
ServerManager::~ServerManager() {
  Stop();
}

bool ServerManager::Start() {
  if (isRunning())
    return false;
  start();
  return true;
}

void ServerManager::Stop() {
  if (!isRunning())
    return;
  // The thread never enters an event loop, so it is this flag and not quit that makes run return.
  stop_.store(true);
  quit();
  wait();
}

void ServerManager::run() {
  LOG(INFO) << "start connect pilot";
  emit startConnect();
  for (;;) {
    // Taken before the attempt, so the attempt's own time counts: a failure after 300 ms leaves a
    // pause of 700 ms, one after 1000 ms leaves none.
    const auto began = std::chrono::steady_clock::now();
    pilot::ServerInfo server_info;
    pilot::DeviceMode asked_mode = pilot::kDeviceModeUnknown;
    const pilot::Error error = Attempt(&server_info, &asked_mode);
    if (error == pilot::kErrorOk) {
      // The service may answer with another mode than the one asked for. Only then is the signal
      // emitted, but the settings take over the answered mode in both cases.
      if (server_info.device_mode != asked_mode)
        emit DeviceModeChanged(server_info.device_mode);
      UIConfig::Instance()->SetDeviceMode(server_info.device_mode);
      LOG(INFO) << "connect to pilot succeed";
      emit connectSucess(server_info);
      SetServiceConnected(true);
      emit starGetLayout();
      // When the stop flag cuts this wait short, run ends without getLayoutSuccess.
      if (WaitForLayout())
        emit getLayoutSuccess();
      return;
    }
    SetServiceConnected(false);
    // A refused version ends the thread at once; other errors lead to another attempt.
    if (error == pilot::kErrorIncompatibleVersion) {
      LOG(ERROR) << "detected version not compatible with server";
      emit VersionNotCompatible();
      return;
    }
    if (stop_.load())
      return;
    // An attempt that failed at once waits out the rest of its spacing; one that took its
    // full time-out goes on at once.
    if (!PauseUntil(began + std::chrono::milliseconds(kAttemptSpacingMs)))
      return;
  }
}

pilot::Error ServerManager::Attempt(pilot::ServerInfo* server_info, pilot::DeviceMode* asked_mode) {
  UIConfig* settings = UIConfig::Instance();
  const pilot::DeviceMode device_mode = settings->GetDeviceMode();
  int64_t eco_idle_ticks = settings->GetEcoIdleTime();
  if (eco_idle_ticks <= 0)
    eco_idle_ticks = kDefaultEcoIdleTicks;
  settings->SetPreferredDeviceMode(device_mode);
  const QSize minimum = settings->GetMinimumObjectSize();
  VersionManager* versions = VersionManager::Instance();
  const VersionManager::Version version = versions->GetVersion();
  const std::string caller_info = versions->GetCallerInfo();
  // Set before the facade is looked up, so the caller gets defined values even when the attempt
  // returns early.
  server_info->gesture_enabled = false;
  server_info->device_mode = pilot::kDeviceModeUnknown;
  *asked_mode = device_mode;

  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  // Reported as an ordinary failure, so run tries again later and picks up a facade created in the
  // meantime.
  if (!facade)
    return pilot::kErrorNotConnected;
  return facade->Connect(device_mode, {version.major, version.minor, version.patch}, caller_info,
                         minimum.width(), minimum.height(), kHost, kPort, server_info,
                         kConnectTimeoutMs, eco_idle_ticks);
}

bool ServerManager::WaitForLayout() {
  for (;;) {
    // Looked up anew in each round, because the layout object may not exist yet. The flag is
    // checked only after a miss, so a layout that is already there counts even during a stop.
    ItemLayoutManager* layout = ItemLayoutManager::InstanceIfExists();
    if (layout && layout->IsLayouted())
      return true;
    if (stop_.load())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLayoutPollMs));
  }
}

bool ServerManager::PauseUntil(std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (stop_.load())
      return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until)
      return true;
    // With 250 ms left the sleeps are about 100, 100 and 50 ms, with a look at the flag before
    // each.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(kPauseSliceMs)));
  }
}

void ServerManager::SetServiceConnected(bool connected) {
  // Created by the constructor, on the main thread; gone only in the at-exit run.
  if (ZUIDataManager* requests = ZUIDataManager::InstanceIfExists())
    requests->connected.store(connected);
}

}  // namespace vell

/*
 * Receives the device list and state updates, keeps one record per device, and re-emits both as Qt
 * signals. OnReceivedDevices names devices and connects their error timers, while
 * OnDeviceStateChanged compares each update with the stored state, starts or stops the timer, and
 * logs and prompts on a change. State notifications queue until the first list has been emitted,
 * then drain in order. The map, states and timers are touched under `mutex_`, and signals are
 * emitted with it released, because a slot that calls GetDeviceState locks the same non-recursive
 * mutex.
 */
#include "view/device/device_manager.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "app_base/ZAppInterface.h"
#include "application.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/meta_types.h"
#include "view/base/model_meta_types.h"

namespace vell {
namespace {

constexpr char kSoundPlaySwitchVariable[] =
    "PENDRAKEL_VELL_ENABLE_SOUND_PLAY_WHEN_DEVICE_STATE_CHANGED";

// The sound-play switch, read at every call: the application object's (its option, or its
// environment variable reading as the decimal integer 1); without an application object the
// variable alone.
bool IsSoundPlayWhenDeviceStateChangedEnabled() {
  if (const Application* application = Application::Instance())
    return application->IsSoundPlayWhenDeviceStateChangedEnabled();
  const char* value = std::getenv(kSoundPlaySwitchVariable);
  // atoi reads leading digits and gives 0 when there are none, so "1" turns the prompts on while
  // "true" and "2" leave them off.
  return value && std::atoi(value) == 1;
}

// x picks the side and y the row, with zero meaning left and front: x = 1, y = 0 gives
// right_front.
const char* SeatSound(const Device& device) {
  if (device.x != 0)
    return device.y != 0 ? "qrc:/sound/right_back.mp3" : "qrc:/sound/right_front.mp3";
  return device.y != 0 ? "qrc:/sound/left_back.mp3" : "qrc:/sound/left_front.mp3";
}

}  // namespace

DeviceManager* DeviceManager::Instance() {
  // The constructor is private; the lambda can call it because it is written inside a member
  // function.
  return LazyInstance<DeviceManager>::Get([] { return new DeviceManager(); });
}

DeviceManager* DeviceManager::InstanceIfExists() {
  return LazyInstance<DeviceManager>::GetIfExists();
}

DeviceManager::DeviceManager() {
  // Queued signal delivery copies arguments through Qt's meta-type system, so registration comes
  // before Start makes any connection.
  RegisterMetaTypes();
  RegisterModelMetaTypes();
  // The handlers, the error timers and their time-outs run on this object's thread, which
  // must be the application's.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "DeviceManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
}

DeviceManager::~DeviceManager() {
  // Each timer's connection holds its record; destroying the timers ends those connections.
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing the map alone would not free a named record: the record owns its timer, and the
  // timer's connection holds a shared pointer back to the record. Resetting the timer breaks that
  // cycle.
  for (auto& entry : devices_)
    entry.second->timer.reset();
  devices_.clear();
}

void DeviceManager::Start() {
  // The exchange lets exactly one of several callers through to the connects; a second set of
  // connections would run each handler twice per signal.
  if (started_.exchange(true))
    return;
  vell_app::ZAppInterface* facade = vell_app::ZAppInterface::Instance();
  if (!facade) {
    LOG(ERROR) << "failed to start device manager: no app interface";
    // Reopens the gate so that a later call can try again once the facade exists.
    started_.store(false);
    return;
  }
  connect(facade, &vell_app::ZAppInterface::sigReceivedDevices, this,
          &DeviceManager::OnReceivedDevices);
  connect(facade, &vell_app::ZAppInterface::sigDeviceStateChanged, this,
          &DeviceManager::OnDeviceStateChanged);
}

DeviceState DeviceManager::GetDeviceState(const Device& device) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = devices_.find(device);
  // A caller cannot tell an unknown device from a known one whose flags are all false.
  return found == devices_.end() ? DeviceState() : found->second->state;
}

std::shared_ptr<DeviceManager::DeviceStateData> DeviceManager::NewRecord() {
  auto data = std::make_shared<DeviceStateData>();
  data->timer = std::make_unique<QTimer>();
  // A precise timer never fires before its interval: a device is reported only once it has
  // been bad for the whole delay.
  data->timer->setTimerType(Qt::PreciseTimer);
  data->timer->setSingleShot(false);
  return data;
}

void DeviceManager::OnReceivedDevices(std::vector<pilot::Device> devices) {
  std::vector<Device> outgoing;
  outgoing.reserve(devices.size());
  for (const pilot::Device& service_device : devices) {
    const Device device = Device::FromPilot(service_device, Device::kListNumber);
    outgoing.push_back(device);
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts a null pointer for a new device; it is filled under the same lock, so no
    // other thread can find a null record.
    std::shared_ptr<DeviceStateData>& data = devices_[device];
    if (!data)
      data = NewRecord();
    if (!data->named) {
      // Lists can arrive repeatedly and name the same device again. Without this flag each would
      // add another timeout connection, and one time-out would then be reported several times.
      data->named = true;
      std::shared_ptr<DeviceStateData> record = data;
      connect(record->timer.get(), &QTimer::timeout, this,
              [this, device, record] { OnDeviceError(device, record); });
    }
  }

  std::ostringstream line;
  line << "received devices ";
  for (const Device& device : outgoing)
    line << '(' << device << ')';
  LOG(INFO) << line.str();

  emit ReceivedDevices(outgoing);

  // Set only after ReceivedDevices has gone out, so listeners know the devices before they see a
  // state for one. On later lists the queue is already empty.
  devices_received_ = true;
  while (!held_back_notifications_.empty()) {
    // The entry is taken off the queue before it runs, so the queue is consistent while slots
    // execute.
    std::function<void()> notify = std::move(held_back_notifications_.front());
    held_back_notifications_.pop_front();
    notify();
  }
}

void DeviceManager::OnDeviceStateChanged(pilot::Device service_device,
                                         pilot::DeviceState service_state) {
  const Device device = Device::FromPilot(service_device, Device::kStateNumber);
  const DeviceState new_state = DeviceState::FromPilot(service_state);
  DeviceState old_state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = devices_.find(device);
    if (found != devices_.end()) {
      DeviceStateData* data = found->second.get();
      old_state = data->state;
      // Only the fall from all good starts the clock; further bad updates do not restart it. With
      // a 3000 ms delay, a fall at 0 ms and another lost flag at 1000 ms still report at 3000 ms,
      // while all good at 2500 ms cancels the report. A device that has not yet been all good
      // starts no timer.
      if (old_state.IsAllGood() && !new_state.IsAllGood() && !data->timer->isActive())
        data->timer->start(error_detection_delay_ms_.load());
      if (new_state.IsAllGood())
        data->timer->stop();
      data->state = new_state;
    } else {
      // A device not yet named by a list gets a record with an unconnected, idle timer;
      // OnReceivedDevices connects it later and keeps the state stored here.
      std::shared_ptr<DeviceStateData> data = NewRecord();
      data->state = new_state;
      devices_.emplace(device, std::move(data));
    }
  }

  // For a new device `old_state` is all false, so a first update with all flags false is neither
  // logged nor prompted, though it is still passed on below.
  if (old_state != new_state) {
    if (new_state.IsAllGood())
      LOG(INFO) << "detected device " << device << " connected";
    else
      LOG(ERROR) << "detected device " << device << " disconnected";
    PlayVoicePrompt(device, old_state, new_state);
  }

  if (devices_received_) {
    emit DeviceStateChanged(device, new_state);
  } else {
    // The lambda holds copies, so a late delivery carries the state as it was on arrival, not the
    // newest one.
    held_back_notifications_.push_back(
        [this, device, new_state] { emit DeviceStateChanged(device, new_state); });
  }
}

void DeviceManager::OnDeviceError(const Device& device,
                                  const std::shared_ptr<DeviceStateData>& data) {
  DeviceState current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = data->state;
  }
  LOG(INFO) << "detected device error happened " << device << current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timer repeats, so without this stop the device would be reported again after every
    // further delay.
    data->timer->stop();
  }
  emit DetectedDeviceError(device);
}

void DeviceManager::PlayVoicePrompt(const Device& device,
                                    const DeviceState& old_state,
                                    const DeviceState& new_state) {
  if (!IsSoundPlayWhenDeviceStateChangedEnabled())
    return;
  QStringList sounds{QString::fromLatin1(SeatSound(device))};
  // A connection change takes precedence: if the document camera flag changes in the same update,
  // only the online or offline sound follows the seat. A device at x = 0, y = 1 going offline
  // gives left_back, machine_offline.
  if (old_state.connected != new_state.connected) {
    sounds << (new_state.connected ? QStringLiteral("qrc:/sound/machine_online.mp3")
                                   : QStringLiteral("qrc:/sound/machine_offline.mp3"));
  } else if (old_state.doc_camera_valid != new_state.doc_camera_valid) {
    sounds << QStringLiteral("qrc:/sound/doc_camera.mp3")
           << (new_state.doc_camera_valid ? QStringLiteral("qrc:/sound/connected.mp3")
                                          : QStringLiteral("qrc:/sound/disconnected.mp3"));
  }
  // Calling an empty std::function throws, so the default empty hook must be skipped.
  if (voice_prompt_hook_)
    voice_prompt_hook_(sounds);
}

void StartDeviceManagerForStartUp() {
  DeviceManager* manager = DeviceManager::Instance();
  // The delay is set before Start because a running timer keeps the interval it was started with.
  manager->SetErrorDetectionDelay(kStartUpErrorDetectionDelayMs);
  manager->Start();
}

}  // namespace vell

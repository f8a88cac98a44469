// vell::DeviceManager, the classroom model's list of camera devices and of their states.
//
//   vell::StartDeviceManagerForStartUp();  // start-up, Qt main thread, before the facade
//                                          // initialises (delay 3000 ms, then Start)
//   connect(vell::DeviceManager::Instance(), &vell::DeviceManager::DetectedDeviceError, ...);
//   vell::DeviceState state = vell::DeviceManager::Instance()->GetDeviceState(device);
//
// Start connects the app-base facade's device list and device state signals to the two
// handlers (automatic connections, so they run on this object's thread, the Qt main thread,
// whichever client thread emitted). The handlers turn the service's records into Device and
// DeviceState, log connects and disconnects, and pass everything on as the three signals.
// State updates that come before the first device list are held back and emitted, in arrival
// order, right after that list's ReceivedDevices.
//
// Error detection: when a device falls from all good to not all good, its error timer starts
// with the error-detection delay; coming back to all good stops it. When it times out, one
// INFO line and one DetectedDeviceError report the device, and the timer stops, so a device
// that stays bad is reported once until it has been all good again. Only devices that a
// device list has named are reported.
//
// Voice prompts: with the sound-play switch on, each state update that changes a device's
// flags builds a list of sound resources (the seat, then what changed) and hands it to the
// voice-prompt hook; the default hook does nothing.
//
// Ownership: a lazy singleton (Instance), a QObject on the application's thread, destroyed by
// the at-exit manager. Devices are added and never removed. Threads: GetDeviceState may be
// called from any thread; everything else on the Qt main thread.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICE_MANAGER_H_
#define SDK_SRC_VIEW_DEVICE_DEVICE_MANAGER_H_

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "pilot_types.h"
#include "view/device/device.h"
#include "view/device/device_state.h"

namespace vell {

template <typename T>
class LazyInstance;

class DeviceManager : public QObject {
  Q_OBJECT

 public:
  // The record kept per device. Shared by the device map and its timer's connection.
  struct DeviceStateData {
    DeviceState state;              // the last state, all false at first
    std::unique_ptr<QTimer> timer;  // the error timer, no parent, repeating, precise
    bool named = false;             // a device list has named the device (timer connected)
  };

  // Receives the sound resources of one prompt, in playing order; Qt main thread.
  using VoicePromptHook = std::function<void(const QStringList& sounds)>;

  static constexpr int kDefaultErrorDetectionDelayMs = 1000;

  static DeviceManager* Instance();
  static DeviceManager* InstanceIfExists();

  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Connects the facade's sigReceivedDevices and sigDeviceStateChanged to the handlers. Only
  // the first call that finds the facade connects; later calls do nothing. There is no stop.
  void Start();
  bool IsStarted() const { return started_.load(); }

  // The delay in milliseconds a device must stay not all good before it is reported. Takes
  // effect for timers started from then on.
  void SetErrorDetectionDelay(int delay_ms) { error_detection_delay_ms_.store(delay_ms); }
  int GetErrorDetectionDelay() const { return error_detection_delay_ms_.load(); }

  // The device's last state; all false for a device never seen. Any thread.
  DeviceState GetDeviceState(const Device& device) const;

  // Replaces the voice-prompt hook; an empty hook restores the default, which does nothing.
  void SetVoicePromptHook(VoicePromptHook hook) { voice_prompt_hook_ = std::move(hook); }

 signals:
  // The device list, in the order the service sent it (numbered as list records).
  void ReceivedDevices(std::vector<vell::Device> devices);
  // One state update (the device numbered as a state record), changed or not.
  void DeviceStateChanged(vell::Device device, vell::DeviceState device_state);
  // A device stayed not all good for longer than the delay; the device as a list named it.
  void DetectedDeviceError(vell::Device device);

 public slots:
  // The handlers of the facade's two signals, as Start connects them.
  void OnReceivedDevices(std::vector<pilot::Device> devices);
  void OnDeviceStateChanged(pilot::Device device, pilot::DeviceState device_state);

 private:
  friend class LazyInstance<DeviceManager>;

  DeviceManager();
  ~DeviceManager() override;

  // A record with all flags false and a new, idle error timer.
  static std::shared_ptr<DeviceStateData> NewRecord();

  // A device's error timer timed out.
  void OnDeviceError(const Device& device, const std::shared_ptr<DeviceStateData>& data);

  // Builds the prompt of a changed device and hands it to the hook, when the switch is on.
  void PlayVoicePrompt(const Device& device,
                       const DeviceState& old_state,
                       const DeviceState& new_state);

  // Guards `devices_` and the records' states and timers.
  mutable std::mutex mutex_;
  std::map<Device, std::shared_ptr<DeviceStateData>> devices_;

  std::atomic<int> error_detection_delay_ms_{kDefaultErrorDetectionDelayMs};
  std::atomic<bool> started_{false};

  // Main thread only, no lock.
  bool devices_received_ = false;
  std::deque<std::function<void()>> held_back_notifications_;
  VoicePromptHook voice_prompt_hook_;
};

// The delay the application sets before it starts the device manager.
constexpr int kStartUpErrorDetectionDelayMs = 3000;

// The device manager's part of the application's start-up: the error-detection delay set to
// kStartUpErrorDetectionDelayMs, then Start. Qt main thread, after the facade is created and
// before it initialises, so that a device list delivered during its Initialize is not missed.
void StartDeviceManagerForStartUp();

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICE_MANAGER_H_

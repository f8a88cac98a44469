/*
 * An event method reads its entry from the host's callback table, skips it when null, and
 * otherwise calls it on the producing thread. Layout, video frame and eco mode events then go on
 * to the hub's observers, so the host has handled them before the client state reacts. Service
 * start and stop have no host entry and reach the observers alone. CanEnterEcoMode is the one
 * question among them and brings the host's answer back.
 */
#include "notify_center.h"

namespace pilot {

ZNotifyCenter* ZNotifyCenter::Instance() {
  static ZNotifyCenter* const instance = new ZNotifyCenter();
  return instance;
}

void ZNotifyCenter::SetCallbacks(const NotifyCallbacks& callbacks) {
  callbacks_ = callbacks;
}

void ZNotifyCenter::AddObserver(Observer* observer) {
  observers_.AddObserver(observer);
}

void ZNotifyCenter::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
}

void ZNotifyCenter::OnDocuments(const std::vector<SDocumentInfo>* documents) {
  if (auto entry = callbacks_.on_documents)
    entry(documents);
}

void ZNotifyCenter::OnCaptureStatus(const std::vector<CaptureStatusData>* statuses) {
  if (auto entry = callbacks_.on_capture_status)
    entry(statuses);
}

void ZNotifyCenter::OnCommandKey(const ECommandKey* key) {
  if (auto entry = callbacks_.on_command_key)
    entry(key);
}

void ZNotifyCenter::OnLayoutChanged(const Layout* layout) {
  if (auto entry = callbacks_.on_layout_changed)
    entry(layout);
  if (layout) {
    // Taken after the host entry has returned, and alive on this stack until Notify is done. A
    // null layout has nothing to copy and is passed on as null.
    const Layout copy = *layout;
    observers_.Notify(&Observer::OnLayoutChanged, &copy);
  } else {
    observers_.Notify(&Observer::OnLayoutChanged, layout);
  }
}

void ZNotifyCenter::OnDevices(const std::vector<Device>* devices) {
  if (auto entry = callbacks_.on_devices)
    entry(devices);
}

void ZNotifyCenter::OnDeviceState(const Device* device, const DeviceState* state) {
  if (auto entry = callbacks_.on_device_state)
    entry(device, state);
}

void ZNotifyCenter::OnVideoFrame(const IpcFrame* frame) {
  if (auto entry = callbacks_.on_video_frame)
    entry(frame);
  observers_.Notify(&Observer::OnVideoFrame, frame);
}

void ZNotifyCenter::OnEcoModeChanged(const bool* entered) {
  if (auto entry = callbacks_.on_eco_mode_changed)
    entry(entered);
  if (entered) {
    const bool copy = *entered;
    observers_.Notify(&Observer::OnEcoModeChanged, &copy);
  } else {
    observers_.Notify(&Observer::OnEcoModeChanged, entered);
  }
}

bool ZNotifyCenter::CanEnterEcoMode() {
  auto entry = callbacks_.can_enter_eco_mode;
  return entry && entry();
}

void ZNotifyCenter::OnServiceStarted() {
  observers_.Notify(&Observer::OnServiceStarted);
}

void ZNotifyCenter::OnServiceStopped() {
  observers_.Notify(&Observer::OnServiceStopped);
}

}  // namespace pilot

// The notify channel's reading and parsing of the device service's answers (device lists,
// device states, connect and disconnect notes), through a real local socket: the target
// plays the service and answers the hello with the input, then hangs up.
// NotifyChannel::Create reads until the first whole message (or the end of the input) and
// processes it; the reader thread it starts fails on the closed pipe, and Stop joins it.
// The devices delivered to the event hub are checked.
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "ipc/ipc_message_format.h"
#include "ipc/notify_channel.h"
#include "notify_center.h"
#include "pilot_types.h"
#include "service_end.h"

namespace {

ServiceEnd* g_service = nullptr;
size_t g_input_size = 0;

void CheckDevice(const pilot::Device& device) {
  FUZZ_CHECK(device.ip.size() <= g_input_size && device.id.size() <= g_input_size &&
             device.serial.size() <= g_input_size);
}

// Every text of a delivered device came out of the input.
void OnDevices(const std::vector<pilot::Device>* devices) {
  FUZZ_CHECK(devices != nullptr && !devices->empty());
  for (const pilot::Device& device : *devices)
    CheckDevice(device);
}

void OnDeviceState(const pilot::Device* device, const pilot::DeviceState* state) {
  FUZZ_CHECK(device != nullptr && state != nullptr);
  CheckDevice(*device);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_service = ServiceEnd::Create(pilot::kNotifyChannelName);
  pilot::NotifyCallbacks callbacks;
  callbacks.on_devices = &OnDevices;
  callbacks.on_device_state = &OnDeviceState;
  pilot::ZNotifyCenter::Instance()->SetCallbacks(callbacks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_input_size = size;
  std::thread service([&] { g_service->ServeOnce(pilot::kNotifyHelloMessageSize, data, size); });
  pilot::NotifyChannel* channel = pilot::NotifyChannel::Instance();
  channel->Create();
  channel->Stop();
  service.join();
  return 0;
}

// The video frame channel's reading and parsing of frame messages, through a real local
// socket: the target plays the device service, answers the hello with the input as the
// frame stream and hangs up. IpcChannelManager::ReadFrame is called until the stream ends;
// every frame it delivers must lie inside a whole frame message at the start of its pool
// block, and is released at once.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "fuzz_check.h"
#include "ipc/ipc_channel_manager.h"
#include "ipc/ipc_frame.h"
#include "ipc/ipc_message_format.h"
#include "service_end.h"

namespace {

ServiceEnd* g_service = nullptr;
volatile uint8_t g_sink;

void CheckFrame(const pilot::IpcFrame& frame, size_t input_size) {
  FUZZ_CHECK(frame.block != nullptr && frame.data != nullptr && frame.release != nullptr);
  const uint64_t total = pilot::IpcMessageTotalLength(frame.block);
  FUZZ_CHECK(total >= pilot::kMinFrameMessageSize && total <= pilot::kFrameBlockSize &&
             total <= input_size);
  FUZZ_CHECK(pilot::LoadLe32(frame.block + pilot::kIpcTagOffset) == pilot::kFrameTag);
  FUZZ_CHECK(frame.size >= 0 && frame.data >= frame.block + pilot::kIpcHeaderSize &&
             static_cast<uint64_t>(frame.size) <=
                 static_cast<uint64_t>(frame.block + total - frame.data));
  uint8_t sum = 0;
  for (int32_t i = 0; i < frame.size; ++i)
    sum = static_cast<uint8_t>(sum + frame.data[i]);
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_service = ServiceEnd::Create(pilot::kFrameChannelName);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::thread service([&] { g_service->ServeOnce(pilot::kFrameHelloMessageSize, data, size); });
  pilot::IpcChannelManager* channel = pilot::IpcChannelManager::Instance();
  FUZZ_CHECK(channel->Open());
  pilot::IpcFrame frame;
  while (channel->ReadFrame(&frame)) {
    CheckFrame(frame, size);
    frame.Release();
  }
  channel->Close();
  service.join();
  return 0;
}

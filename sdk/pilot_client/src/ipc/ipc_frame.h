// One video frame as the frame channel hands it out: the pixels stay inside the frame-pool
// block they arrived in, and the frame holds that block until Release.
//
//   pilot::IpcFrame frame;
//   while (channel->ReadFrame(&frame)) {
//     Show(frame.data, frame.width, frame.height);
//     frame.Release();
//   }
//
// Move-only, so exactly one record ever returns a block. Release may run on any thread; a
// single frame belongs to one thread at a time. Destroying a frame releases it.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_FRAME_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_FRAME_H_

#include <cstdint>

namespace pilot {

struct IpcFrame {
  // Returns `block` to the pool it came from.
  using ReleaseFunction = void (*)(const uint8_t* data, uint8_t* block);

  IpcFrame() = default;
  ~IpcFrame();
  IpcFrame(IpcFrame&& other) noexcept;
  IpcFrame& operator=(IpcFrame&& other) noexcept;
  IpcFrame(const IpcFrame&) = delete;
  IpcFrame& operator=(const IpcFrame&) = delete;

  // Gives the block back when the frame holds one; the frame is empty afterwards.
  void Release();

  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;  // pixel bytes at `data`
  int64_t timestamp = 0;
  const uint8_t* data = nullptr;  // first pixel byte, inside `block`
  ReleaseFunction release = nullptr;
  uint8_t* block = nullptr;  // the whole frame message, header at its start
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_FRAME_H_

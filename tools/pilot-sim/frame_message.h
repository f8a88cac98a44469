// The layout of a video frame message as the simulator writes it: the 16-byte header
// (tag "PILT", the frame's sequence number as its value), uint16 width, uint16 height,
// int64 timestamp, then the pixels as a blob (int32 length, width x height 32-bit pixels,
// padding). The client takes only messages of kMinFrameMessageSize to kFrameBlockSize
// bytes, header included. Stateless functions.
#ifndef TOOLS_PILOT_SIM_FRAME_MESSAGE_H_
#define TOOLS_PILOT_SIM_FRAME_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace pilot_sim {

// Width and height travel as uint16.
constexpr int kMaxFrameSide = 65535;
// Header, width slot, height slot, timestamp, blob length: the bytes before the pixels.
constexpr size_t kFramePrefixSize = 36;

struct FramePrefix {
  uint32_t tag = 0;
  uint32_t value = 0;
  uint32_t payload_size = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int64_t timestamp = 0;
  int32_t blob_length = 0;
};

// The whole message for `pixel_bytes` bytes of pixels, padding included.
uint64_t FrameMessageSize(uint64_t pixel_bytes);

// True when frames of width x height fit the channel's limits; else false with a reason.
bool CheckFrameSize(int width, int height, std::string* error);

// Writes the kFramePrefixSize bytes before the pixels.
void WriteFramePrefix(const FramePrefix& prefix, uint8_t* out);

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_FRAME_MESSAGE_H_

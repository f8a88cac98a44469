/*
 * Computes the size of a video frame message, checks it against the channel's limits and writes
 * the fields that come before the pixels. The size check and the message builders share
 * FrameMessageSize, so the limit is tested on the padded total rather than on the pixels alone.
 */
#include "frame_message.h"

#include <cstring>

#include "ipc/ipc_message_format.h"

namespace pilot_sim {

uint64_t FrameMessageSize(uint64_t pixel_bytes) {
  return kFramePrefixSize + pilot::PaddedItemSize(pixel_bytes);
}

bool CheckFrameSize(int width, int height, std::string* error) {
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide) {
    *error = "width and height must be 1 to " + std::to_string(kMaxFrameSide);
    return false;
  }
  // Widened before multiplying: 65535 x 65535 x 4 is 17179344900, too much for 32 bits.
  const uint64_t size = FrameMessageSize(static_cast<uint64_t>(width) * height * 4);
  if (size < pilot::kMinFrameMessageSize || size > pilot::kFrameBlockSize) {
    *error = "a frame of " + std::to_string(width) + "x" + std::to_string(height) + " is a " +
             std::to_string(size) + "-byte message; it must be " +
             std::to_string(pilot::kMinFrameMessageSize) + " to " +
             std::to_string(pilot::kFrameBlockSize) + " bytes";
    return false;
  }
  return true;
}

void WriteFramePrefix(const FramePrefix& prefix, uint8_t* out) {
  std::memset(out, 0, kFramePrefixSize);
  pilot::StoreLe32(out + pilot::kIpcMagicOffset, pilot::kIpcMagic);
  pilot::StoreLe32(out + pilot::kIpcTagOffset, prefix.tag);
  pilot::StoreLe32(out + pilot::kIpcValueOffset, prefix.value);
  pilot::StoreLe32(out + pilot::kIpcPayloadSizeOffset, prefix.payload_size);
  uint8_t* payload = out + pilot::kIpcHeaderSize;
  // The 16-bit width and height each fill a four-byte slot, upper half zero, which puts the
  // timestamp at payload offset 8.
  pilot::StoreLe32(payload, prefix.width);
  pilot::StoreLe32(payload + 4, prefix.height);
  pilot::StoreLe64(payload + 8, static_cast<uint64_t>(prefix.timestamp));
  pilot::StoreLe32(payload + 16, static_cast<uint32_t>(prefix.blob_length));
}

}  // namespace pilot_sim

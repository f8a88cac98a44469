/*
 * Builds a complete frame message in a buffer kept between calls: first the prefix, then each
 * pixel computed from its position and the sequence number. The same size and sequence therefore
 * give the same picture, and only the timestamp can differ.
 */
#include "frame_painter.h"

#include "frame_message.h"
#include "ipc/ipc_message_format.h"

namespace pilot_sim {
namespace {

constexpr int kBarWidth = 8;
constexpr int kBarStep = 6;  // pixels the bar moves per frame

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) {
  return 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

}  // namespace

const std::vector<uint8_t>& FramePainter::Paint(int width,
                                                int height,
                                                uint32_t sequence,
                                                int64_t timestamp) {
  const uint64_t pixel_bytes = static_cast<uint64_t>(width) * height * 4;
  const uint64_t size = FrameMessageSize(pixel_bytes);
  // Zeroed only when the size changes; the prefix and pixels are overwritten on each call anyway.
  if (message_.size() != size)
    message_.assign(size, 0);

  FramePrefix prefix;
  prefix.tag = pilot::kFrameTag;
  prefix.value = sequence;
  prefix.payload_size = static_cast<uint32_t>(size - pilot::kIpcHeaderSize);
  prefix.width = static_cast<uint16_t>(width);
  prefix.height = static_cast<uint16_t>(height);
  prefix.timestamp = timestamp;
  prefix.blob_length = static_cast<int32_t>(pixel_bytes);
  WriteFramePrefix(prefix, message_.data());

  // At width 640, frame 106 puts the bar at 636, where the edge cuts it to 4 columns, and frame
  // 107 wraps it to 2.
  const int bar_left = static_cast<int>((static_cast<uint64_t>(sequence) * kBarStep) % width);
  uint8_t* pixel = message_.data() + kFramePrefixSize;
  for (int y = 0; y < height; ++y) {
    // The shade stays at or below 159 + 63 = 222, so the colour sums below fit in 8 bits.
    const uint32_t shade = static_cast<uint32_t>(y * 160 / height) + (sequence % 64);
    for (int x = 0; x < width; ++x, pixel += 4) {
      const bool in_bar = x >= bar_left && x < bar_left + kBarWidth;
      const uint32_t color =
          in_bar ? Rgb(250, 230, 90) : Rgb(30 + x * 60 / width, 60 + shade / 4, 90 + shade / 2);
      pilot::StoreLe32(pixel, color);
    }
  }
  return message_;
}

}  // namespace pilot_sim

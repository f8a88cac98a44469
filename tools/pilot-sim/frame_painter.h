// Paints the simulator's video frames: a gradient that drifts and a bright bar sweeping
// across, so consecutive frames differ and a viewer sees motion. Pixels are 32-bit
// 0xFFRRGGBB words in little-endian order (B, G, R, 0xFF in memory), row after row.
//
//   FramePainter painter;
//   const std::vector<uint8_t>& message = painter.Paint(640, 360, sequence, timestamp);
//   peer->Send(message.data(), message.size());
//
// Keeps one message buffer, reused while the size stays; the returned bytes are valid
// until the next Paint. One thread at a time.
#ifndef TOOLS_PILOT_SIM_FRAME_PAINTER_H_
#define TOOLS_PILOT_SIM_FRAME_PAINTER_H_

#include <cstdint>
#include <vector>

namespace pilot_sim {

class FramePainter {
 public:
  // A whole frame message (see frame_message.h); `sequence` becomes the header's value.
  // width and height must have passed CheckFrameSize.
  const std::vector<uint8_t>& Paint(int width, int height, uint32_t sequence, int64_t timestamp);

 private:
  std::vector<uint8_t> message_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_FRAME_PAINTER_H_

// The live pictures behind the stream URLs: a desk camera's view of one desk (its sheet,
// name and a pen that moves from frame to frame) and the patrol view of the whole
// classroom (one cell per desk, the watched desk moving on). Each call paints and encodes a
// new JPEG; const and thread-safe.
#ifndef TOOLS_PILOT_SIM_LIVE_PAINTER_H_
#define TOOLS_PILOT_SIM_LIVE_PAINTER_H_

#include <cstdint>
#include <string>

#include "scenario.h"

namespace pilot_sim {

class LivePainter {
 public:
  static constexpr int kDeskWidth = 640;
  static constexpr int kDeskHeight = 360;
  static constexpr int kClassroomWidth = 1280;
  static constexpr int kClassroomHeight = 720;
  static constexpr int kJpegQuality = 75;

  explicit LivePainter(const Scenario& scenario);

  // JPEG bytes; empty when the encoder fails.
  std::string DeskFrame(int seat, int64_t frame) const;
  std::string ClassroomFrame(int64_t frame) const;

 private:
  const Scenario scenario_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_LIVE_PAINTER_H_

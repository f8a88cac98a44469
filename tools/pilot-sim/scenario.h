// The classroom a simulator run plays: how many desks, their grid, the device mode, the
// capture and frame timings and a student id per seat. Loaded once at start from a JSON
// file (keys in README.md); every key is optional and unknown keys are refused, so a typo
// fails the start instead of being ignored. A plain value; no threading concerns.
#ifndef TOOLS_PILOT_SIM_SCENARIO_H_
#define TOOLS_PILOT_SIM_SCENARIO_H_

#include <string>
#include <vector>

namespace pilot_sim {

struct Scenario {
  // Device ips are 127.0.0.2 upwards, one per seat, so the seat count stays below 254.
  static constexpr int kMaxSeats = 250;
  static constexpr int kMaxGridSide = 1000;
  static constexpr int kMaxTimingMs = 60000;
  // A page bigger than this would pass the client's protocol limits only in few replies.
  static constexpr int kMaxPageBytes = 16 * 1024 * 1024;

  int seats = 48;
  int rows = 6;
  int columns = 8;
  int device_mode = 0;  // 0 desk, 1 folder, 2 dorv desk
  bool gesture_enabled = false;
  int queue_ms = 100;
  int capture_ms = 300;
  int frame_interval_ms = 100;
  // The video frames' size; the frame message must stay within the channel's limits.
  int frame_width = 640;
  int frame_height = 360;
  // The least size of every page's JPEG; a rendered page below it is padded with comment
  // segments. 0: as rendered (about 100 KB).
  int page_bytes = 0;
  // One per seat, in seat order (row by row).
  std::vector<std::string> student_ids;

  // The default classroom, with its default student ids.
  static Scenario Default();
};

// Parses a scenario from JSON text. False with a reason in `error` when it is not valid.
bool ParseScenario(const std::string& json_text, Scenario* scenario, std::string* error);

// Reads and parses the file at `path`.
bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error);

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SCENARIO_H_

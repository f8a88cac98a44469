/*
 * Turns JSON text into a complete Scenario. Parsing starts from the struct's defaults, overwrites
 * what the JSON gives, and stops at the first problem with a reason in the error text. Seats and
 * grid are settled first, because the check on the student ids and the filling of missing ones
 * depend on the final seat count. The caller's scenario is assigned only after every check has
 * passed, so a failed parse leaves it as it was.
 */
#include "scenario.h"

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "frame_message.h"

namespace pilot_sim {
namespace {

// Files larger than this are not scenarios.
constexpr std::streamsize kMaxScenarioBytes = 1024 * 1024;

// Ids count from 1 and are padded to three digits: seat 0 gives "S001", seat 249 gives "S250".
std::string DefaultStudentId(int seat_index) {
  char text[16];
  std::snprintf(text, sizeof(text), "S%03d", seat_index + 1);
  return text;
}

// The object must already be known to be a JSON object, as getMemberNames does not accept other
// kinds of value; callers test isObject first.
bool CheckKeys(const Json::Value& object,
               const std::set<std::string>& allowed,
               const std::string& where,
               std::string* error) {
  for (const std::string& name : object.getMemberNames()) {
    if (allowed.count(name) == 0) {
      *error = "unknown key \"" + name + "\" in " + where;
      return false;
    }
  }
  return true;
}

// A missing key is a success that leaves the output alone, which is how defaults survive. Where a
// key is required, the caller has to test isMember itself. Both bounds are inclusive.
bool ReadInt(const Json::Value& object,
             const char* key,
             int min,
             int max,
             int* out,
             std::string* error) {
  if (!object.isMember(key))
    return true;
  const Json::Value& value = object[key];
  // isInt comes first because asInt throws for a value that does not convert, such as a text.
  if (!value.isInt() || value.asInt() < min || value.asInt() > max) {
    *error = std::string("\"") + key + "\" must be an integer from " + std::to_string(min) +
             " to " + std::to_string(max);
    return false;
  }
  *out = value.asInt();
  return true;
}

}  // namespace

// Gives the same values as parsing "{}": 48 seats in 6 rows of 8, with ids "S001" to "S048".
Scenario Scenario::Default() {
  Scenario scenario;
  for (int seat = 0; seat < scenario.seats; ++seat)
    scenario.student_ids.push_back(DefaultStudentId(seat));
  return scenario;
}

bool ParseScenario(const std::string& json_text, Scenario* scenario, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Without this, the last of two equal keys would silently win; failIfExtra likewise refuses text
  // after the closing brace.
  builder["rejectDupKeys"] = true;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parse_error;
  if (!reader->parse(json_text.data(), json_text.data() + json_text.size(), &root, &parse_error)) {
    *error = "not valid JSON: " + parse_error;
    return false;
  }
  if (!root.isObject()) {
    *error = "the scenario must be a JSON object";
    return false;
  }
  if (!CheckKeys(root,
                 {"seats", "grid", "device_mode", "gesture_enabled", "timings", "frame",
                  "page_bytes", "student_ids"},
                 "the scenario", error)) {
    return false;
  }

  Scenario result;
  // Presence is noted separately because the value cannot show it: a given 48 looks the same as
  // the default 48, yet only a missing "seats" lets the grid decide the count.
  const bool has_seats = root.isMember("seats");
  const bool has_grid = root.isMember("grid");
  if (!ReadInt(root, "seats", 1, Scenario::kMaxSeats, &result.seats, error))
    return false;
  if (has_grid) {
    const Json::Value& grid = root["grid"];
    // Both sides are required, since ReadInt would otherwise pair a given side with the default
    // for the other.
    if (!grid.isObject() || !grid.isMember("rows") || !grid.isMember("columns")) {
      *error = "\"grid\" must be an object with \"rows\" and \"columns\"";
      return false;
    }
    if (!CheckKeys(grid, {"rows", "columns"}, "\"grid\"", error) ||
        !ReadInt(grid, "rows", 1, Scenario::kMaxGridSide, &result.rows, error) ||
        !ReadInt(grid, "columns", 1, Scenario::kMaxGridSide, &result.columns, error)) {
      return false;
    }
    // A grid alone fills every cell: 5 rows of 6 columns make 30 seats. A grid of 20 by 20 has 400
    // cells and is refused unless "seats" is given too.
    if (!has_seats) {
      const long long cells = static_cast<long long>(result.rows) * result.columns;
      if (cells > Scenario::kMaxSeats) {
        *error = "the grid has more cells than the " + std::to_string(Scenario::kMaxSeats) +
                 " seats allowed; give \"seats\"";
        return false;
      }
      result.seats = static_cast<int>(cells);
    }
  } else if (has_seats) {
    // Seats alone keep the default 8 columns and round the rows up: 20 seats give (20 + 7) / 8 = 3
    // rows, with the last one partly empty.
    result.rows = (result.seats + result.columns - 1) / result.columns;
  }
  // Matters when both were given: 5 by 6 holds 20 seats with cells to spare, but not 31.
  if (static_cast<long long>(result.rows) * result.columns < result.seats) {
    *error = "the grid has fewer cells than seats";
    return false;
  }

  if (!ReadInt(root, "device_mode", 0, 2, &result.device_mode, error))
    return false;
  if (root.isMember("gesture_enabled")) {
    if (!root["gesture_enabled"].isBool()) {
      *error = "\"gesture_enabled\" must be true or false";
      return false;
    }
    result.gesture_enabled = root["gesture_enabled"].asBool();
  }
  if (root.isMember("timings")) {
    const Json::Value& timings = root["timings"];
    if (!timings.isObject()) {
      *error = "\"timings\" must be an object";
      return false;
    }
    // The interval between frames starts at 1 ms, while the two other timings may be 0.
    if (!CheckKeys(timings, {"queue_ms", "capture_ms", "frame_interval_ms"}, "\"timings\"",
                   error) ||
        !ReadInt(timings, "queue_ms", 0, Scenario::kMaxTimingMs, &result.queue_ms, error) ||
        !ReadInt(timings, "capture_ms", 0, Scenario::kMaxTimingMs, &result.capture_ms, error) ||
        !ReadInt(timings, "frame_interval_ms", 1, Scenario::kMaxTimingMs, &result.frame_interval_ms,
                 error)) {
      return false;
    }
  }

  if (root.isMember("frame")) {
    const Json::Value& frame = root["frame"];
    if (!frame.isObject() || !frame.isMember("width") || !frame.isMember("height")) {
      *error = "\"frame\" must be an object with \"width\" and \"height\"";
      return false;
    }
    // CheckFrameSize comes last because it judges the two sides together, after each has passed
    // its own range.
    if (!CheckKeys(frame, {"width", "height"}, "\"frame\"", error) ||
        !ReadInt(frame, "width", 1, kMaxFrameSide, &result.frame_width, error) ||
        !ReadInt(frame, "height", 1, kMaxFrameSide, &result.frame_height, error) ||
        !CheckFrameSize(result.frame_width, result.frame_height, error)) {
      return false;
    }
  }

  if (!ReadInt(root, "page_bytes", 0, Scenario::kMaxPageBytes, &result.page_bytes, error))
    return false;

  if (root.isMember("student_ids")) {
    const Json::Value& ids = root["student_ids"];
    // A shorter list is fine, even an empty one; only more ids than seats are refused.
    if (!ids.isArray() || ids.size() > static_cast<Json::ArrayIndex>(result.seats)) {
      *error = "\"student_ids\" must be a list of at most one text per seat";
      return false;
    }
    for (const Json::Value& id : ids) {
      if (!id.isString() || id.asString().empty()) {
        *error = "every student id must be a non-empty text";
        return false;
      }
      result.student_ids.push_back(id.asString());
    }
  }
  // Continues at the first seat without an id, so defaults follow the seat number: 3 seats with
  // the list ["A"] get "A", "S002" and "S003".
  for (int seat = static_cast<int>(result.student_ids.size()); seat < result.seats; ++seat)
    result.student_ids.push_back(DefaultStudentId(seat));

  *scenario = std::move(result);
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open the scenario file " + path;
    return false;
  }
  // One byte more than the limit is requested, so an oversized file shows itself without being
  // read whole: exactly 1048576 bytes pass, 1048577 are refused.
  std::string text(static_cast<size_t>(kMaxScenarioBytes) + 1, '\0');
  file.read(&text[0], kMaxScenarioBytes + 1);
  // A shorter file ends the read early and sets the stream's fail state, so gcount, not the
  // stream's state, tells how much arrived.
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > static_cast<size_t>(kMaxScenarioBytes)) {
    *error = "the scenario file " + path + " is larger than 1 MiB";
    return false;
  }
  if (!ParseScenario(text, scenario, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace pilot_sim

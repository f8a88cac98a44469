// What the control commands share: a command line split into words, numbers and hex bytes
// read from those words, and the reply lines built from them. Plain functions without
// state, safe on any thread.
//
//   const std::vector<std::string> words = Words(line);
//   int64_t delay = 0;
//   if (words.size() != 2 || !ParseDecimal(words[1], 0, kMax, &delay))
//     return Error("usage: delay MS");
//   return Ok();
#ifndef TOOLS_PILOT_SIM_COMMAND_WORDS_H_
#define TOOLS_PILOT_SIM_COMMAND_WORDS_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control_server.h"

namespace pilot_sim {

// The words of `line`, split at white space.
std::vector<std::string> Words(const std::string& line);

// The whole of `text` as a decimal number within low..high.
bool ParseDecimal(const std::string& text, int64_t low, int64_t high, int64_t* value);
// As ParseDecimal, but "0x" or "0X" in front makes it hexadecimal.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* value);
// Two hex digits a byte, at least one byte; false for anything else.
bool ParseHex(const std::string& text, std::string* bytes);

// `value` as JSON on one line.
std::string JsonLine(const Json::Value& value);

// The one-line replies: "ok", "ok DETAIL" and "error REASON".
ControlReply Ok(const std::string& detail = std::string());
ControlReply Error(const std::string& reason);

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_COMMAND_WORDS_H_

/*
 * Turns a command line into words and checked values and builds the reply text; both number
 * parsers go through ParseInBase, which holds the range and whole-text checks.
 */
#include "command_words.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace pilot_sim {
namespace {

bool ParseInBase(const std::string& text, int base, int64_t low, int64_t high, int64_t* value) {
  if (text.empty())
    return false;
  // strtoll reports overflow through errno and does not clear it on success, so an ERANGE left by
  // an earlier call would fail a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, base);
  // end must have reached the end of the text, so "12a" fails instead of giving 12.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
    return false;
  *value = parsed;
  return true;
}

}  // namespace

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word)
    words.push_back(word);
  return words;
}

bool ParseDecimal(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  return ParseInBase(text, 10, low, high, value);
}

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  // "0x" alone is too short to count as hexadecimal; it is read as decimal and fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return ParseInBase(text, hex ? 16 : 10, low, high, value);
}

bool ParseHex(const std::string& text, std::string* bytes) {
  static const std::string kDigits = "0123456789abcdef0123456789ABCDEF";
  if (text.empty() || text.size() % 2 != 0)
    return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const size_t high = kDigits.find(text[i]);
    const size_t low = kDigits.find(text[i + 1]);
    if (high == std::string::npos || low == std::string::npos)
      return false;
    // The digits appear twice, in small and then capital letters, so modulo 16 gives the value:
    // 'C' is at 28, which gives 12.
    bytes->push_back(static_cast<char>((high % 16) << 4 | (low % 16)));
  }
  return true;
}

std::string JsonLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes the writer leave out line breaks.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

ControlReply Ok(const std::string& detail) {
  ControlReply reply;
  reply.lines.push_back(detail.empty() ? "ok" : "ok " + detail);
  return reply;
}

ControlReply Error(const std::string& reason) {
  ControlReply reply;
  reply.lines.push_back("error " + reason);
  return reply;
}

}  // namespace pilot_sim

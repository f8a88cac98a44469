/*
 * Turns the command line into DemoOptions in one pass, splitting each argument at its first '='.
 * An argument that matches no branch, or whose value is empty or out of range, ends the parse with
 * an error. Options not given keep the values the struct came with, and a repeated option
 * overwrites the earlier one.
 */
#include "demo_options.h"

#include <cerrno>
#include <cstdlib>

namespace pilot_demo {
namespace {

bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The end pointer catches trailing text ("12x" stops at 'x'), and errno catches numbers too
  // large for a long. The output stays untouched on failure.
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
    return false;
  *value = parsed;
  return true;
}

}  // namespace

bool ParseDemoOptions(int argc, char** argv, DemoOptions* options, bool* help, std::string* error) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    // Without '=' the position is npos and substr gives the whole argument; "--port=80" gives
    // "--port" and "80".
    const std::string name = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      *help = true;
    } else if (arg == "--attach") {
      options->attach = true;
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (name == "--service-dir" && !value.empty()) {
      options->service_dir = value;
    } else if (name == "--output" && !value.empty()) {
      options->output_dir = value;
    } else if (name == "--port" && ParseInt(value, 1, 65535, &number)) {
      options->port = static_cast<uint16_t>(number);
    } else if (name == "--captures" && ParseInt(value, 0, 100000, &number)) {
      options->captures = static_cast<int>(number);
    } else if (name == "--duration" && ParseInt(value, 0, 7 * 24 * 3600, &number)) {
      options->duration_s = static_cast<int>(number);
    } else if (name == "--connect-timeout" && ParseInt(value, 1, 3600, &number)) {
      options->connect_timeout_s = static_cast<int>(number);
    } else {
      *error = "unknown option or bad value: " + arg;
      return false;
    }
  }
  return true;
}

const char* DemoUsage() {
  return "usage: pilot-demo [--service-dir=DIR] [--attach] [--port=N] [--output=DIR]\n"
         "                  [--captures=N] [--duration=S] [--connect-timeout=S] [--verbose]\n";
}

}  // namespace pilot_demo

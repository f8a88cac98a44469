// Command-line options of the console demo.
//
//   --service-dir=DIR  folder holding pilot.exe (default: the folder "pilot" beside the demo)
//   --attach           attach to a running service instead of starting one
//   --port=N           service port (default 7749); passed to a started service
//   --output=DIR       folder for the saved pages (default: a new folder in the current one)
//   --captures=N       number of captures of every desk (default 1); 0 captures nothing and
//                      stays connected and idle for --duration seconds, printing the frame rate
//   --duration=S       keep capturing until S seconds have passed (default 0: just --captures)
//   --connect-timeout=S  give up connecting after S seconds (default 30)
//   --verbose          print the client's log lines on standard error
#ifndef TOOLS_PILOT_DEMO_DEMO_OPTIONS_H_
#define TOOLS_PILOT_DEMO_DEMO_OPTIONS_H_

#include <cstdint>
#include <string>

namespace pilot_demo {

struct DemoOptions {
  std::string service_dir;
  bool attach = false;
  uint16_t port = 7749;
  std::string output_dir;
  int captures = 1;
  int duration_s = 0;
  int connect_timeout_s = 30;
  bool verbose = false;
};

// Parses argv into `options`. False, with a message in `error`, for an unknown flag or a bad
// value; `help` is set for --help.
bool ParseDemoOptions(int argc, char** argv, DemoOptions* options, bool* help, std::string* error);

const char* DemoUsage();

}  // namespace pilot_demo

#endif  // TOOLS_PILOT_DEMO_DEMO_OPTIONS_H_

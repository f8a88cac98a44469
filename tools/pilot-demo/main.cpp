// pilot-demo: the device service client end to end, in a terminal.
//
//   pilot-demo                      start bin/pilot/pilot.exe, capture every desk once
//   pilot-demo --attach --port=N    use a service that is already running
//   pilot-demo --captures=5 --duration=60
//
// Output lines a script can read: "devices: 48", "layout: 48 items 1920x1080",
// "capture <id>: 48/48", "saved <path> qr=\"...\"", "frames: <n>/s", "key: F5", "done".
#include <cstdio>

#include "demo_options.h"
#include "demo_session.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
  pilot_demo::StopSignal::Install();
  pilot_demo::DemoOptions options;
  bool help = false;
  std::string error;
  if (!pilot_demo::ParseDemoOptions(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "pilot-demo: %s\n%s", error.c_str(), pilot_demo::DemoUsage());
    return pilot_demo::kExitUsage;
  }
  if (help) {
    std::printf("%s", pilot_demo::DemoUsage());
    return 0;
  }
  pilot_demo::DemoSession session(options);
  return session.Run();
}

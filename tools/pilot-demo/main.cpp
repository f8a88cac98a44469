// pilot-demo: the device service client end to end, in a terminal.
//
//   pilot-demo                      start bin/pilot/pilot.exe, capture every desk once
//   pilot-demo --attach --port=N    use a service that is already running
//   pilot-demo --captures=5 --duration=60
//   pilot-demo --captures=0 --duration=600   connected and idle, for idle measurements
//
// Output lines a script can read: "devices: 48", "layout: 48 items 1920x1080",
// "capture <id>: 48/48", "capture <id>: ordering <n> missing desks again" (after a restart of
// the service), "saved <path> qr=\"...\"", "idle for <s> s", "frames: <n>/s", "key: F5",
// "done". Exit codes: 0, 2 usage, 3 no service, 4 cannot connect, 5 documents missing,
// 6 pages not saved, 130 Ctrl-C.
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

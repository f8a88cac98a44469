// vell-test-host: a host program written only against <vell/vell.h>. One scenario per run
// (see host_scenario.h and host_options.h); the result file says what the host saw.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host_api.h"
#include "host_options.h"
#include "host_record.h"
#include "host_scenario.h"
#include "host_x11.h"
#include "qt_host.h"

namespace {

uintptr_t g_x11_window = 0;

void FillX11Window(vell_window_parameters* parameters) {
  parameters->parent_window = reinterpret_cast<void*>(g_x11_window);
}

int X11Screenshot(const char* path) {
  return HostX11Screenshot(path);
}

void OnHangGuard(int) {
  static const char kLine[] = "vell-test-host: the run's time is up\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
  (void)ignored;
  _exit(124);
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  if (ParseHostOptions(argc, argv, &options) != 0)
    return 2;
  signal(SIGALRM, OnHangGuard);
  alarm(static_cast<unsigned>(options.timeout_seconds));
  static HostApi api;
  if (LoadHostApi(&api) != 0)
    return 2;
  HostRecordInit(&api, &options);
  // The library's own application in the own-thread modes needs a platform too; a test
  // machine has no display. A bare X11 window to embed into needs the real one.
  if (options.window && std::strcmp(options.window, "x11") == 0) {
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    g_x11_window =
        HostX11CreateWindow(options.x + options.width + 40, options.y + options.height + 40);
    if (!g_x11_window)
      return 2;
    const HostWindowHooks hooks = {&FillX11Window, &X11Screenshot};
    SetHostWindowHooks(&hooks);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (options.mode == 1)
    return RunQtHost(&api, &options);
  // The own-thread modes: no Qt in the host; everything from this plain thread.
  RunHostScenario(&api, &options, nullptr, nullptr);
  return HostRecordWrite(options.result_path) == 0 ? 0 : 1;
}

// pilot.exe: the device service simulator. Parses its settings, serves until SIGTERM or
// SIGINT (or the control command "quit"), then stops cleanly with exit status 0.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario.h"
#include "sim_settings.h"
#include "simulator.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  pilot_sim::SimSettings settings;
  std::string error;
  if (!pilot_sim::ParseSimSettings(
          arguments, [](const char* name) { return std::getenv(name); }, &settings, &error)) {
    std::fprintf(stderr, "pilot-sim: %s\n", error.c_str());
    return 2;
  }
  if (settings.help) {
    std::fputs(pilot_sim::SimUsage().c_str(), stdout);
    return 0;
  }
  if (settings.exit_at_start >= 0) {
    std::fprintf(stderr, "pilot-sim: exiting at start with %d as told\n", settings.exit_at_start);
    return settings.exit_at_start;
  }
  // The library's rule reads the folder from the environment; the flag sets it there.
  if (!settings.ipc_dir.empty())
    setenv("PENDRAKEL_VELL_IPC_DIR", settings.ipc_dir.c_str(), 1);

  pilot_sim::Scenario scenario = pilot_sim::Scenario::Default();
  if (!settings.scenario_path.empty() &&
      !pilot_sim::LoadScenarioFile(settings.scenario_path, &scenario, &error)) {
    std::fprintf(stderr, "pilot-sim: %s\n", error.c_str());
    return 2;
  }

  // Blocked before any thread starts, so every thread inherits the mask and the signals
  // reach only the sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pilot_sim::Simulator simulator(settings, scenario);
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "pilot-sim: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "pilot-sim: serving 127.0.0.1:%d, control %s\n", simulator.port(),
               simulator.control_path().c_str());

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  std::fprintf(stderr, "pilot-sim: stopping (signal %d)\n", received);
  simulator.Stop();
  return 0;
}

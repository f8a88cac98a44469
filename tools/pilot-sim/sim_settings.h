// The simulator's settings: from the environment (the library passes its own on to the
// service it starts) and from command-line flags for direct starts; a flag wins over its
// variable. Arguments it does not know (the library's positional arguments and
// --http_proxy=...) are accepted and ignored, and never printed, since a proxy address
// may carry credentials. A plain value; parse once at start.
#ifndef TOOLS_PILOT_SIM_SIM_SETTINGS_H_
#define TOOLS_PILOT_SIM_SIM_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

namespace pilot_sim {

struct SimSettings {
  static constexpr int kDefaultPort = 7749;
  static constexpr char kDefaultPassword[] = "61730482";

  int port = kDefaultPort;  // 0: any free port (reported by "info")
  // Where the live streams are served; -1: the service port + 1.
  int live_port = -1;
  // Empty: the library's rule ($PENDRAKEL_VELL_IPC_DIR, $XDG_RUNTIME_DIR/vell, /tmp/vell-<uid>).
  std::string ipc_dir;
  std::string scenario_path;  // empty: the default classroom
  std::string password = kDefaultPassword;
  int exit_at_start = -1;  // 0..255: exit with this code before serving anything
  bool help = false;
};

// Returns the value of an environment variable, or null.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Fills `settings` from `environment` and then `arguments` (argv without the program).
// False, with a reason in `error`, for a malformed value of a known setting.
bool ParseSimSettings(const std::vector<std::string>& arguments,
                      const EnvironmentLookup& environment,
                      SimSettings* settings,
                      std::string* error);

// The text --help prints.
std::string SimUsage();

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SIM_SETTINGS_H_

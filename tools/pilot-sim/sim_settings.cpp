/*
 * Builds the settings in two passes over one result: environment variables first, then the
 * arguments, so a flag overwrites what the environment set. Both passes go through Apply, which
 * validates a value by the setting's flag and names its source in the error. The caller's settings
 * change only when everything was accepted.
 */
#include "sim_settings.h"

#include <cerrno>
#include <cstdlib>

namespace pilot_sim {
namespace {

struct Setting {
  const char* flag;         // "--port"
  const char* environment;  // "PENDRAKEL_VELL_SIM_PORT", or null
};

constexpr Setting kPort = {"--port", "PENDRAKEL_VELL_SIM_PORT"};
constexpr Setting kLivePort = {"--live-port", "PENDRAKEL_VELL_SIM_LIVE_PORT"};
constexpr Setting kIpcDir = {"--ipc-dir", nullptr};
constexpr Setting kScenario = {"--scenario", "PENDRAKEL_VELL_SIM_SCENARIO"};
constexpr Setting kPassword = {"--password", "PENDRAKEL_VELL_SIM_PASSWORD"};
constexpr Setting kExitAtStart = {"--exit-at-start", "PENDRAKEL_VELL_SIM_EXIT_AT_START"};

bool ParseNumber(const std::string& text, int low, int high, int* value) {
  // Needed because strtol turns an empty text into 0 with nothing left over, which would pass as a
  // valid number.
  if (text.empty())
    return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would look
  // like a failure here.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // Text left after the digits is refused: "80a" stops at "a". The range check also keeps the
  // later cast to int from losing anything.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
    return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool Apply(const Setting& setting,
           const std::string& value,
           const std::string& source,
           SimSettings* settings,
           std::string* error) {
  // As a std::string, the name is compared by its characters, not by pointer.
  const std::string name = setting.flag;
  if (name == kPort.flag || name == kLivePort.flag) {
    int* target = name == kPort.flag ? &settings->port : &settings->live_port;
    if (!ParseNumber(value, 0, 65535, target)) {
      *error = source + " must be a port number from 0 to 65535";
      return false;
    }
  } else if (name == kExitAtStart.flag) {
    if (!ParseNumber(value, 0, 255, &settings->exit_at_start)) {
      *error = source + " must be an exit code from 0 to 255";
      return false;
    }
  } else if (name == kIpcDir.flag) {
    settings->ipc_dir = value;
  } else if (name == kScenario.flag) {
    settings->scenario_path = value;
  } else if (name == kPassword.flag) {
    // Only the password is refused when empty; an empty directory or scenario path is stored as
    // given.
    if (value.empty()) {
      *error = source + " must not be empty";
      return false;
    }
    settings->password = value;
  }
  return true;
}

}  // namespace

bool ParseSimSettings(const std::vector<std::string>& arguments,
                      const EnvironmentLookup& environment,
                      SimSettings* settings,
                      std::string* error) {
  const Setting kAll[] = {kPort, kLivePort, kIpcDir, kScenario, kPassword, kExitAtStart};
  SimSettings result;
  for (const Setting& setting : kAll) {
    if (!setting.environment)
      continue;
    // Null means the variable is not set. One that is set but empty is still applied, so an empty
    // port variable is an error.
    const char* value = environment(setting.environment);
    // A bad value fails here even if a flag would have replaced it later.
    if (value && !Apply(setting, value, setting.environment, &result, error))
      return false;
  }
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      result.help = true;
      // Parsing goes on after a help flag, so a bad value elsewhere still fails the call.
      continue;
    }
    for (const Setting& setting : kAll) {
      // The "=" belongs to the prefix, so "--port" alone matches nothing and is ignored like any
      // unknown argument. When a flag is repeated, the last one wins: "--port=1 --port=2" gives 2.
      const std::string prefix = std::string(setting.flag) + "=";
      if (argument.compare(0, prefix.size(), prefix) == 0 &&
          !Apply(setting, argument.substr(prefix.size()), setting.flag, &result, error)) {
        return false;
      }
    }
  }
  *settings = result;
  return true;
}

std::string SimUsage() {
  return "usage: pilot.exe [--port=N] [--live-port=N] [--ipc-dir=DIR] [--scenario=FILE]\n"
         "                 [--password=TEXT] [--exit-at-start=CODE] [other arguments ignored]\n"
         "Environment: PENDRAKEL_VELL_SIM_PORT, PENDRAKEL_VELL_SIM_LIVE_PORT,\n"
         "PENDRAKEL_VELL_IPC_DIR, PENDRAKEL_VELL_SIM_SCENARIO, PENDRAKEL_VELL_SIM_PASSWORD,\n"
         "PENDRAKEL_VELL_SIM_EXIT_AT_START. Flags win over the environment.\n";
}

}  // namespace pilot_sim

// Where the process control tests find their helper programs (see
// sdk/platform/tests/process_probe.cpp for what the probe does).
#ifndef SDK_PILOT_CLIENT_TESTS_PROCESS_CONTROL_FILES_H_
#define SDK_PILOT_CLIENT_TESTS_PROCESS_CONTROL_FILES_H_

#include <string>

namespace pilot {

inline std::string ProbeProgram() {
  return VELL_PROCESS_PROBE;
}

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_TESTS_PROCESS_CONTROL_FILES_H_

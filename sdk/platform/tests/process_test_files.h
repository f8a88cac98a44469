// Where the process tests find their helper programs.
#ifndef SDK_PLATFORM_TESTS_PROCESS_TEST_FILES_H_
#define SDK_PLATFORM_TESTS_PROCESS_TEST_FILES_H_

namespace vell {
namespace platform {

inline const char* ProbeProgram() {
  return VELL_PROCESS_PROBE;
}

inline const char* HostProgram() {
  return VELL_PROCESS_HOST;
}

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_TESTS_PROCESS_TEST_FILES_H_

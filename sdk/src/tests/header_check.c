/* Compiled as C99 with -Wall -Wextra -pedantic: the header is plain C, and its layout checks
 * hold there too. */
#include <vell/vell.h>

#include <stddef.h>

/* Offsets that a C host sees, reported to the test program. */
size_t vell_test_c_offset_log_callback(void) {
  return offsetof(vell_config, log_callback);
}

size_t vell_test_c_size_config(void) {
  return sizeof(vell_config);
}

int vell_test_c_version_matches(void) {
  int32_t version[3] = {-1, -1, -1};
  vell_get_version(version);
  vell_get_version(NULL);
  return version[0] == VELL_VERSION_MAJOR && version[1] == VELL_VERSION_MINOR &&
         version[2] == VELL_VERSION_PATCH;
}

const char* vell_test_c_status_name(vell_status status) {
  return vell_status_name(status);
}

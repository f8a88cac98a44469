/* A host built against the installed package: prints the loaded library's version and fails
 * unless it matches the header it was built with. */
#include <stdio.h>

#include <vell/vell.h>

int main(void) {
  int32_t version[3] = {0, 0, 0};
  vell_get_version(version);
  printf("%d.%d.%d\n", version[0], version[1], version[2]);
  return version[0] == VELL_VERSION_MAJOR && version[1] == VELL_VERSION_MINOR &&
                 version[2] == VELL_VERSION_PATCH
             ? 0
             : 1;
}

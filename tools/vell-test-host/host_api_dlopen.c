/* The host that opens libvell.so itself, with RTLD_LOCAL: none of the library's symbols join
 * the process's global scope, so the library must work without interposing on anything. The
 * library is found through the host's run path (the build puts both in one folder). */
#include "host_api.h"

#include <dlfcn.h>
#include <stdio.h>

#define VELL_TEST_HOST_RESOLVE(field, name)                                         \
  do {                                                                              \
    *(void**)(&api->field) = dlsym(library, #name);                                 \
    if (!api->field) {                                                              \
      fprintf(stderr, "vell-test-host: %s missing in libvell.so.0\n", #name);       \
      return -1;                                                                    \
    }                                                                               \
  } while (0)

int LoadHostApi(HostApi* api) {
  /* Never closed: the library's threads and at-exit run outlive main. */
  void* library = dlopen("libvell.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "vell-test-host: %s\n", dlerror());
    return -1;
  }
  VELL_TEST_HOST_RESOLVE(init, vell_init);
  VELL_TEST_HOST_RESOLVE(uninit, vell_uninit);
  VELL_TEST_HOST_RESOLVE(get_state, vell_get_state);
  VELL_TEST_HOST_RESOLVE(ui_create_window, vell_ui_create_window);
  VELL_TEST_HOST_RESOLVE(capture_items_start, vell_capture_items_start);
  VELL_TEST_HOST_RESOLVE(capture_stop, vell_capture_stop);
  VELL_TEST_HOST_RESOLVE(image_get_data, vell_image_get_data);
  VELL_TEST_HOST_RESOLVE(image_get_data_size, vell_image_get_data_size);
  VELL_TEST_HOST_RESOLVE(image_get_width, vell_image_get_width);
  VELL_TEST_HOST_RESOLVE(image_get_height, vell_image_get_height);
  VELL_TEST_HOST_RESOLVE(image_ref, vell_image_ref);
  VELL_TEST_HOST_RESOLVE(image_release, vell_image_release);
  return 0;
}

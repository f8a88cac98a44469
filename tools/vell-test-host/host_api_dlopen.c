/* The host that opens libvell.so itself, with RTLD_LOCAL: none of the library's symbols join
 * the process's global scope, so the library must work without interposing on anything. The
 * library is opened by its full path beside the host's executable (the build puts both in
 * one folder). */
#include "host_api.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define VELL_TEST_HOST_RESOLVE(field, name)                                         \
  do {                                                                              \
    *(void**)(&api->field) = dlsym(library, #name);                                 \
    if (!api->field) {                                                              \
      fprintf(stderr, "vell-test-host: %s missing in libvell.so.0\n", #name);       \
      return -1;                                                                    \
    }                                                                               \
  } while (0)

int LoadHostApi(HostApi* api) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) {
    fprintf(stderr, "vell-test-host: cannot find its own executable\n");
    return -1;
  }
  path[length] = 0;
  char* slash = strrchr(path, '/');
  static const char kLibrary[] = "libvell.so.0";
  if (!slash || (size_t)(slash + 1 - path) + sizeof(kLibrary) > sizeof(path)) {
    fprintf(stderr, "vell-test-host: cannot find its own folder\n");
    return -1;
  }
  memcpy(slash + 1, kLibrary, sizeof(kLibrary));
  /* Never closed: the library's threads and at-exit run outlive main. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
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
  VELL_TEST_HOST_RESOLVE(capture_start, vell_capture_start);
  VELL_TEST_HOST_RESOLVE(set_device_mode, vell_set_device_mode);
  VELL_TEST_HOST_RESOLVE(ui_get_window, vell_ui_get_window);
  VELL_TEST_HOST_RESOLVE(ui_get_widget, vell_ui_get_widget);
  VELL_TEST_HOST_RESOLVE(ui_get_config, vell_ui_get_config);
  VELL_TEST_HOST_RESOLVE(ui_set_item_name, vell_ui_set_item_name);
  VELL_TEST_HOST_RESOLVE(image_get_data, vell_image_get_data);
  VELL_TEST_HOST_RESOLVE(image_get_data_size, vell_image_get_data_size);
  VELL_TEST_HOST_RESOLVE(image_get_width, vell_image_get_width);
  VELL_TEST_HOST_RESOLVE(image_get_height, vell_image_get_height);
  VELL_TEST_HOST_RESOLVE(image_ref, vell_image_ref);
  VELL_TEST_HOST_RESOLVE(image_release, vell_image_release);
  return 0;
}

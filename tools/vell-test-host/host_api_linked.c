/* The host linked to libvell.so at build time. */
#include "host_api.h"

/* Fills the table by plain assignment, so the linker binds the exports and the compiler checks
   each function's type against its field. Nothing is looked up at run time, so there is no failure
   path and the result is always 0. */
int LoadHostApi(HostApi* api) {
  api->init = vell_init;
  api->uninit = vell_uninit;
  api->get_state = vell_get_state;
  api->ui_create_window = vell_ui_create_window;
  api->capture_items_start = vell_capture_items_start;
  api->capture_stop = vell_capture_stop;
  api->capture_start = vell_capture_start;
  api->set_device_mode = vell_set_device_mode;
  api->ui_get_window = vell_ui_get_window;
  api->ui_get_widget = vell_ui_get_widget;
  api->ui_get_config = vell_ui_get_config;
  api->ui_set_item_name = vell_ui_set_item_name;
  api->image_get_data = vell_image_get_data;
  api->image_get_data_size = vell_image_get_data_size;
  api->image_get_width = vell_image_get_width;
  api->image_get_height = vell_image_get_height;
  api->image_ref = vell_image_ref;
  api->image_release = vell_image_release;
  return 0;
}

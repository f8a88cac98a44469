/* The library's exports as the test host calls them: one table, filled either from the
 * linked library (host_api_linked.c) or from a library opened with dlopen (host_api_dlopen.c),
 * so one host body serves both ways a host may load the library. Filled once on the main
 * thread before anything else runs; read-only afterwards. */
#ifndef VELL_TEST_HOST_HOST_API_H_
#define VELL_TEST_HOST_HOST_API_H_

#include <vell/vell.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostApi {
  vell_status (*init)(const vell_config*);
  vell_status (*uninit)(void);
  vell_state (*get_state)(void);
  vell_status (*ui_create_window)(const vell_window_parameters*);
  vell_status (*capture_items_start)(const vell_id_t*, int32_t, const vell_capture_parameters*);
  vell_status (*capture_stop)(void);
  vell_status (*capture_start)(const vell_capture_parameters*);
  vell_status (*set_device_mode)(int32_t);
  void* (*ui_get_window)(void);
  void* (*ui_get_widget)(void);
  vell_ui_config* (*ui_get_config)(vell_ui_config*);
  vell_status (*ui_set_item_name)(const char*, const char*);
  uint8_t* (*image_get_data)(const vell_image*);
  int32_t (*image_get_data_size)(const vell_image*);
  int32_t (*image_get_width)(const vell_image*);
  int32_t (*image_get_height)(const vell_image*);
  void (*image_ref)(vell_image*);
  void (*image_release)(vell_image*);
} HostApi;

/* Fills the table; returns 0, or -1 with a line on standard error. */
int LoadHostApi(HostApi* api);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_API_H_ */

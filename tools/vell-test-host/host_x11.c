/*
 * Keeps one xcb connection and one window in file statics: creation sets them together with the
 * size, and the screenshot reads the same area back and writes it as a PPM. Creation therefore has
 * to come first.
 */
#include "host_x11.h"

#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

static xcb_connection_t* g_connection;
static xcb_window_t g_window;
static int g_width;
static int g_height;

uint32_t HostX11CreateWindow(int width, int height) {
  g_connection = xcb_connect(NULL, NULL);
  /* xcb_connect reports a failure through a connection in error state, not through null, so the
     error has to be asked for. */
  if (!g_connection || xcb_connection_has_error(g_connection)) {
    fprintf(stderr, "vell-test-host: no X display\n");
    return 0;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(g_connection)).data;
  g_window = xcb_generate_id(g_connection);
  g_width = width;
  g_height = height;
  const uint32_t values[] = {kHostWindowColor};
  xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, g_window, screen->root, 0, 0,
                    (uint16_t)width, (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(g_connection, g_window);
  xcb_flush(g_connection);
  /* Mapped once the server answers a round trip. */
  free(xcb_get_geometry_reply(g_connection, xcb_get_geometry(g_connection, g_window), NULL));
  return g_window;
}

int HostX11Screenshot(const char* path) {
  if (!g_connection)
    return -1;
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(g_connection,
                          xcb_get_image(g_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, g_window, 0, 0,
                                        (uint16_t)g_width, (uint16_t)g_height, ~0u),
                          NULL);
  if (!image)
    return -1;
  const uint8_t* data = xcb_get_image_data(image);
  const int length = xcb_get_image_data_length(image);
  int result = -1;
  /* 24-bit depth comes as 32 bits a pixel, blue, green, red, pad. */
  if (length >= g_width * g_height * 4) {
    FILE* file = fopen(path, "wb");
    if (file) {
      fprintf(file, "P6\n%d %d\n255\n", g_width, g_height);
      for (int i = 0; i < g_width * g_height; ++i) {
        const uint8_t rgb[3] = {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]};
        fwrite(rgb, 1, 3, file);
      }
      /* Buffered bytes may only be written here, so a full disk can first show in fclose. */
      result = fclose(file) == 0 ? 0 : -1;
    }
  }
  free(image);
  return result;
}

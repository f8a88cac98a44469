/* A bare X11 window of the test host for the own-thread modes (0 and 3): made with xcb, filled
 * with one colour by the X server, and read back as a screenshot (binary PPM) with whatever
 * the library's window drew inside it. One window per process; host thread only. */
#ifndef VELL_TEST_HOST_HOST_X11_H_
#define VELL_TEST_HOST_HOST_X11_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host window's colour, 0xRRGGBB. */
enum { kHostWindowColor = 0xff00ff };

/* Connects to $DISPLAY, makes and maps a top-level window of width x height; its id, or 0
 * with a line on standard error. */
uint32_t HostX11CreateWindow(int width, int height);
/* Writes the window's contents to `path` as a PPM; 0 on success. */
int HostX11Screenshot(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_X11_H_ */

/* The test host's command line:
 *   vell-test-host --mode=N --result=FILE [--log=FILE] [--crash-after=N] [--keep-images]
 *                  [--no-uninit] [--check-cache] [--service-dir=DIR] [--tcp-probe=IP:PORT]
 *                  [--timeout=S] [--window=KIND] [--hidden] [--geometry=X,Y,W,H]
 *                  [--device-mode=N] [--capture-once] [--screenshot=FILE]
 *                  [--screenshot-after=S] [--shots=DIR] [--shots-set=desk|capture|folder]
 *                  [-- library options...]
 * --window: the host's window for vell_ui_create_window. Mode 1: `widget` (a frame of the
 * host's top-level widget as parent widget), `widget-handle` (that frame and its native handle,
 * as the teacher's program passes them), `handle` (only the frame's native handle). Modes 0 and
 * 3: `x11` (a bare X11 window the host makes itself; needs a display). Without it the window is
 * created hidden with no parent, as before, and every desk is captured; with it the host
 * captures only with --capture-once (one vell_capture_start).
 * --shots (mode 1 with --window=widget): instead of the scenario above, the host acts as a
 * teacher on the widget vell_ui_get_widget returns (mouse clicks sent with QTest, the widgets
 * found through Qt's object tree only) and saves a PNG of the host's window after each step
 * into DIR; the result's "shots" list says, per shot, its file and the rectangles the host
 * found at that moment (see teacher_shots.h). The sets: `desk` (the default) names the desks,
 * starts the live preview of two desks from the selection popup, then the first of them once
 * more (its tile clicked under the preview brings the popup up over it; its live button gives
 * the toast), and quits the preview; `capture` puts the first row's desks on one device,
 * starts a capture (vell_capture_start), and shoots it while the desks wait in their queue,
 * while they capture, its pages, and one page clicked; `folder` shoots the folder mode
 * classroom (the simulator's scenario in folder mode; the preferred mode is folder).
 * The library options (e.g. --standalone, --http-proxy=URL) go to the host's QApplication in
 * mode 1 and into the configuration's argv in the own-thread modes. */
#ifndef VELL_TEST_HOST_HOST_OPTIONS_H_
#define VELL_TEST_HOST_HOST_OPTIONS_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostOptions {
  int mode;
  const char* result_path;
  const char* log_path;       /* every log line the host receives, or null */
  int crash_after;            /* 0: never; N: the simulator crashes after the N-th document */
  int keep_images;            /* keep every image and release them after the stop */
  int no_uninit;              /* exit without vell_uninit */
  int check_cache;            /* look for each page's disk copy at callback time */
  const char* service_dir;    /* the configuration's service_directory, or null */
  const char* tcp_probe;      /* mode 1: "IP:PORT" a QTcpSocket of the host connects to */
  int timeout_seconds;        /* the whole run's hang guard */
  int library_argc;           /* argv[0] (the host's own path) and the library options */
  char** library_argv;
  const char* window;          /* null: the hidden window without a parent */
  int hidden;                  /* the window call's hidden switch (with --window) */
  int x, y, width, height;     /* the window's geometry in the host's window */
  int device_mode;             /* -1: none; else set after the first layout */
  int capture_once;            /* one vell_capture_start instead of the ordered desks */
  const char* screenshot_path; /* the host's window, saved after screenshot_after seconds */
  int screenshot_after;
  const char* shots_dir;       /* the teacher's shots (mode 1, --window=widget), or null */
  const char* shots_set;       /* "desk", "capture" or "folder" */
} HostOptions;

/* Returns 0, or -1 with a line on standard error. argv is kept (library_argv points into a
 * copy that lives until exit). */
int ParseHostOptions(int argc, char** argv, HostOptions* options);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_OPTIONS_H_ */

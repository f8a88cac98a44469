/* The test host's command line:
 *   vell-test-host --mode=N --result=FILE [--log=FILE] [--crash-after=N] [--keep-images]
 *                  [--no-uninit] [--check-cache] [--service-dir=DIR] [--tcp-probe=IP:PORT]
 *                  [--timeout=S] [-- library options...]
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
} HostOptions;

/* Returns 0, or -1 with a line on standard error. argv is kept (library_argv points into a
 * copy that lives until exit). */
int ParseHostOptions(int argc, char** argv, HostOptions* options);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_OPTIONS_H_ */

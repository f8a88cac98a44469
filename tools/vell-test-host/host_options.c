/*
 * Turns the command line into a HostOptions in one pass, then checks the combinations of options.
 * The defaults go in first, so an absent option keeps its default and a repeated one replaces the
 * earlier value. Text values stay pointers into argv's strings, which must outlive the options.
 * What follows `--` is gathered behind argv[0] in a separate vector for the library.
 */
#include "host_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Kept for the whole run (see below); reachable from here until exit. */
static char** g_library_argv;

/* Returns the text after the prefix, or null when arg does not start with it. The names passed in
   end with `=`, so `--shots=` does not match `--shots-set=desk` and the order of the tests does
   not matter. `--log=` gives an empty string, not null, so it counts as given. */
static const char* ValueOf(const char* arg, const char* name) {
  size_t length = strlen(name);
  return strncmp(arg, name, length) == 0 ? arg + length : NULL;
}

int ParseHostOptions(int argc, char** argv, HostOptions* options) {
  memset(options, 0, sizeof(*options));
  /* 0 is a valid mode, so the zero fill cannot mean "not given"; -1 can, and the check after the
     loop refuses it. */
  options->mode = -1;
  options->timeout_seconds = 120;
  options->device_mode = -1;
  options->x = 40;
  options->y = 30;
  options->width = 800;
  options->height = 600;
  /* Leaked on purpose: the library copies its options, but the host's QApplication keeps a
   * reference to its argc and argv for its whole life. */
  char** library_argv = calloc((size_t)argc + 1, sizeof(char*));
  if (!library_argv)
    return -1;
  g_library_argv = library_argv;
  library_argv[0] = argv[0];
  int library_argc = 1;
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value;
    if (strcmp(arg, "--") == 0) {
      ++i;
      break;
    } else if ((value = ValueOf(arg, "--mode="))) {
      options->mode = atoi(value);
    } else if ((value = ValueOf(arg, "--result="))) {
      options->result_path = value;
    } else if ((value = ValueOf(arg, "--log="))) {
      options->log_path = value;
    } else if ((value = ValueOf(arg, "--crash-after="))) {
      options->crash_after = atoi(value);
    } else if ((value = ValueOf(arg, "--service-dir="))) {
      options->service_dir = value;
    } else if ((value = ValueOf(arg, "--tcp-probe="))) {
      options->tcp_probe = value;
    } else if ((value = ValueOf(arg, "--timeout="))) {
      options->timeout_seconds = atoi(value);
    } else if ((value = ValueOf(arg, "--window="))) {
      options->window = value;
    } else if ((value = ValueOf(arg, "--geometry="))) {
      /* All four numbers must convert: `40,30,800` gives 3 and is refused. */
      if (sscanf(value, "%d,%d,%d,%d", &options->x, &options->y, &options->width,
                 &options->height) != 4) {
        fprintf(stderr, "vell-test-host: --geometry=X,Y,W,H\n");
        return -1;
      }
    } else if ((value = ValueOf(arg, "--device-mode="))) {
      options->device_mode = atoi(value);
    } else if ((value = ValueOf(arg, "--screenshot="))) {
      options->screenshot_path = value;
    } else if ((value = ValueOf(arg, "--screenshot-after="))) {
      options->screenshot_after = atoi(value);
    } else if ((value = ValueOf(arg, "--shots="))) {
      options->shots_dir = value;
    } else if ((value = ValueOf(arg, "--shots-set="))) {
      options->shots_set = value;
    } else if (strcmp(arg, "--hidden") == 0) {
      options->hidden = 1;
    } else if (strcmp(arg, "--capture-once") == 0) {
      options->capture_once = 1;
    } else if (strcmp(arg, "--keep-images") == 0) {
      options->keep_images = 1;
    } else if (strcmp(arg, "--no-uninit") == 0) {
      options->no_uninit = 1;
    } else if (strcmp(arg, "--check-cache") == 0) {
      options->check_cache = 1;
    } else {
      fprintf(stderr, "vell-test-host: unknown option %s\n", arg);
      return -1;
    }
  }
  /* For `host --mode=0 -- --standalone`, i is 3 here and the vector becomes {host, --standalone}
     with a count of 2. Without `--`, i equals argc and only argv[0] is in it. The zeroed extra
     slot leaves a null after the last entry. */
  for (; i < argc; ++i)
    library_argv[library_argc++] = argv[i];
  options->library_argc = library_argc;
  options->library_argv = library_argv;
  if (options->mode != 0 && options->mode != 1 && options->mode != 3) {
    fprintf(stderr, "vell-test-host: --mode=0, 1 or 3 is needed\n");
    return -1;
  }
  if (!options->result_path) {
    fprintf(stderr, "vell-test-host: --result=FILE is needed\n");
    return -1;
  }
  if (options->window) {
    const int qt = strcmp(options->window, "widget") == 0 ||
                   strcmp(options->window, "widget-handle") == 0 ||
                   strcmp(options->window, "handle") == 0;
    const int x11 = strcmp(options->window, "x11") == 0;
    /* A kind that is neither a Qt one nor x11 leaves both flags 0, so this one test refuses it in
       every mode. */
    if ((options->mode == 1 && !qt) || (options->mode != 1 && !x11)) {
      fprintf(stderr,
              "vell-test-host: --window=widget|widget-handle|handle in mode 1, x11 in 0 and 3\n");
      return -1;
    }
  }
  if (options->shots_dir) {
    if (!options->shots_set)
      options->shots_set = "desk";
    if (options->mode != 1 || !options->window || strcmp(options->window, "widget") != 0 ||
        (strcmp(options->shots_set, "desk") != 0 && strcmp(options->shots_set, "capture") != 0 &&
         strcmp(options->shots_set, "folder") != 0)) {
      fprintf(stderr, "vell-test-host: --shots needs --mode=1 --window=widget, "
                      "--shots-set=desk|capture|folder\n");
      return -1;
    }
  }
  /* A value atoi cannot read gives 0, so it ends up here too; the guard cannot be switched off. */
  if (options->timeout_seconds <= 0)
    options->timeout_seconds = 120;
  return 0;
}

/*
 * Drives one run of the library from a single host thread and puts the outcome of its steps into
 * the host record. RunHostScenario fills the configuration, then alternates between library calls
 * and timed waits on what the callbacks have recorded. The wait conditions are functions without
 * arguments, so what they compare against is kept in file statics, set before the wait that reads
 * them. Most timeouts do not end the run: it goes on to the next step and the notes show what was
 * reached.
 */
#include "host_scenario.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_record.h"

enum { kMaxDesks = 256 };

/* The number of documents the last wait asks for. Zero makes AllDocuments true at once, which is
   how the paths without a running capture skip that wait. */
static int g_expected_documents;
static HostWindowHooks g_window_hooks;
static int g_layouts_before;

/* The struct is copied, so the caller may pass a local one; null leaves the earlier hooks in
   place. */
void SetHostWindowHooks(const HostWindowHooks* hooks) {
  if (hooks)
    g_window_hooks = *hooks;
}

static int NewLayout(void) {
  return HostRecordLayoutCount() > g_layouts_before;
}

/* A failed start ends the wait too, instead of using up the whole timeout. */
static int StartedOrFailed(void) {
  vell_state state = HostRecordLastState();
  return state == VELL_STATE_RUNNING || state == VELL_STATE_FAILED;
}

static int HasLayout(void) {
  return HostRecordLayoutCount() > 0;
}

static int AllDocuments(void) {
  return HostRecordDocumentCount() >= g_expected_documents;
}

static int CrashDue(void) {
  return HostRecordCrashDue();
}

static int CaptureTasksSeen(void) {
  return HostRecordCaptureTaskCalls() > 0;
}

/* Gives the release the signature pthread_create wants. */
static void* ReleaseKeptImages(void* unused) {
  (void)unused;
  HostRecordReleaseKeptImages();
  return NULL;
}

/* Waits ms milliseconds, turning the host's loop meanwhile when there is one. */
static int Never(void) {
  return 0;
}
/* With a pump, the wait runs on a condition that is never met, so it lasts the full time while
   events are still handled; a plain sleep would stall the host's loop. */
static void Pause(int ms, void (*pump)(void)) {
  if (pump)
    HostRecordWaitFor(Never, ms, pump);
  else
    usleep((useconds_t)ms * 1000);
}

void RunHostScenario(const HostApi* api, const HostOptions* options, void (*pump)(void),
                     HostTcpProbe tcp_probe) {
  vell_config config;
  memset(&config, 0, sizeof(config));
  config.mode = options->mode;
  config.argc = options->library_argc;
  config.argv = options->library_argv;
  config.image_format = 2;
  config.service_directory = options->service_dir;
  HostRecordFillConfig(&config);

  vell_status status = api->init(&config);
  HostRecordNoteInt("init", status);
  if (status != VELL_STATUS_OK) {
    HostRecordNote("exit", "\"init-failed\"");
    return;
  }
  HostRecordWaitFor(StartedOrFailed, 60000, pump);
  HostRecordNoteInt("state_after_start", HostRecordLastState());

  vell_window_parameters window;
  memset(&window, 0, sizeof(window));
  /* Without a window option the window is still created, hidden and with every other field zero. */
  window.hidden = 1;
  if (options->window) {
    window.hidden = (uint8_t)(options->hidden != 0);
    window.x = options->x;
    window.y = options->y;
    window.width = options->width;
    window.height = options->height;
    if (g_window_hooks.fill_window)
      g_window_hooks.fill_window(&window);
  }
  HostRecordNoteInt("create_window", api->ui_create_window(&window));
  if (options->window)
    HostRecordNoteInt("has_window_handle", api->ui_get_window() != NULL);

  HostRecordWaitFor(HasLayout, 30000, pump);
  if (options->device_mode >= 0) {
    g_layouts_before = HostRecordLayoutCount();
    HostRecordNoteInt("set_device_mode", api->set_device_mode(options->device_mode));
    HostRecordNoteInt("layout_after_device_mode", HostRecordWaitFor(NewLayout, 30000, pump));
  }
  /* The delay is given in seconds: 2 becomes a pause of 2000 ms. Without a screenshot hook the
     note is -1. */
  if (options->screenshot_path) {
    Pause(options->screenshot_after * 1000, pump);
    HostRecordNoteInt("screenshot", g_window_hooks.screenshot
                                        ? g_window_hooks.screenshot(options->screenshot_path)
                                        : -1);
  }
  vell_id_t ids[kMaxDesks];
  int count = HostRecordLayoutIds(ids, kMaxDesks);
  g_expected_documents = count;
  /* The devices come on the notify channel, independently of the layout: give them a moment. */
  Pause(500, pump);

  if (tcp_probe && options->tcp_probe)
    HostRecordNote("tcp_probe", tcp_probe(options->tcp_probe) ? "true" : "false");

  vell_capture_parameters parameters;
  memset(&parameters, 0, sizeof(parameters));
  HostRecordMarkCaptureStarted();
  if (options->window && !options->capture_once) {
    /* A window scenario captures only when asked to. */
    g_expected_documents = 0;
  } else if (options->capture_once) {
    /* The tiles come a moment after the layout: until then there is nothing to capture. */
    int tries = 0;
    /* At most 100 tries with 100 ms after each refusal, so about 10 s; if there is still nothing
       to capture, that status is noted and no documents are expected. */
    do {
      status = api->capture_start(&parameters);
      if (status == VELL_STATUS_NOTHING_TO_CAPTURE)
        Pause(100, pump);
    } while (status == VELL_STATUS_NOTHING_TO_CAPTURE && ++tries < 100);
    HostRecordNoteInt("capture", status);
    if (status != VELL_STATUS_OK)
      g_expected_documents = 0;
  } else {
    HostRecordNoteInt("capture", api->capture_items_start(ids, count, &parameters));
  }

  if (options->crash_after > 0) {
    HostRecordWaitFor(CrashDue, 60000, pump);
    HostRecordNoteInt("crash_sent", SendSimulatorCommand("crash") == 0);
    /* The library restarts the service and ends the cut capture; until then a new order is
     * refused with 1. */
    for (;;) {
      /* The missing ids are read anew in each round, as documents can still arrive during the
         pause. The loop ends when none is missing or the order gets any answer but
         VELL_STATUS_FAILED. */
      Pause(500, pump);
      vell_id_t missing[kMaxDesks];
      int missing_count = HostRecordMissingItems(missing, kMaxDesks);
      HostRecordNoteInt("missing_at_reorder", missing_count);
      if (missing_count == 0)
        break;
      status = api->capture_items_start(missing, missing_count, &parameters);
      HostRecordNoteInt("reorder", status);
      if (status != VELL_STATUS_FAILED)
        break;
    }
  } else if (g_expected_documents > 0) {
    HostRecordWaitFor(CaptureTasksSeen, 30000, pump);
  }
  HostRecordWaitFor(AllDocuments, 90000, pump);
  HostRecordNoteInt("stop", api->capture_stop());

  if (options->no_uninit) {
    HostRecordNote("exit", "\"no-uninit\"");
    return;
  }
  status = api->uninit();
  HostRecordMarkUninitReturned();
  HostRecordNoteInt("uninit", status);
  HostRecordNoteInt("state_after_uninit", api->get_state());
  if (options->keep_images) {
    /* Released from a thread the library never saw. */
    pthread_t releaser;
    /* Joined before returning, so the check of the kept images is in the record before the caller
       writes it. */
    if (pthread_create(&releaser, NULL, ReleaseKeptImages, NULL) == 0)
      pthread_join(releaser, NULL);
  }
  HostRecordNote("exit", "\"uninit\"");
}

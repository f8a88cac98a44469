#include "host_scenario.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_record.h"

enum { kMaxDesks = 256 };

static int g_expected_documents;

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

static void* ReleaseKeptImages(void* unused) {
  (void)unused;
  HostRecordReleaseKeptImages();
  return NULL;
}

/* Waits ms milliseconds, turning the host's loop meanwhile when there is one. */
static int Never(void) {
  return 0;
}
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
  window.hidden = 1;
  HostRecordNoteInt("create_window", api->ui_create_window(&window));

  HostRecordWaitFor(HasLayout, 30000, pump);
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
  HostRecordNoteInt("capture", api->capture_items_start(ids, count, &parameters));

  if (options->crash_after > 0) {
    HostRecordWaitFor(CrashDue, 60000, pump);
    HostRecordNoteInt("crash_sent", SendSimulatorCommand("crash") == 0);
    /* The library restarts the service and ends the cut capture; until then a new order is
     * refused with 1. */
    for (;;) {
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
  } else {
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
    if (pthread_create(&releaser, NULL, ReleaseKeptImages, NULL) == 0)
      pthread_join(releaser, NULL);
  }
  HostRecordNote("exit", "\"uninit\"");
}

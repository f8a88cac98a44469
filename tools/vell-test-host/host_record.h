/* What the test host saw: every callback of the library is recorded here (thread-safe: the
 * callbacks come on the library's threads), the host's drivers wait on it, and at the end it
 * is written as one JSON object to the result file. One record per process, set up by
 * HostRecordInit before vell_init. */
#ifndef VELL_TEST_HOST_HOST_RECORD_H_
#define VELL_TEST_HOST_HOST_RECORD_H_

#include "host_api.h"
#include "host_options.h"

#ifdef __cplusplus
extern "C" {
#endif

void HostRecordInit(const HostApi* api, const HostOptions* options);
/* The callbacks and user of the configuration block. */
void HostRecordFillConfig(vell_config* config);

/* Conditions the drivers wait for; each reads the record under its lock. */
int HostRecordStateCount(void);
vell_state HostRecordLastState(void);
int HostRecordLayoutCount(void);
/* How many layout callbacks came (each layout, also one with the same ids). */
int HostRecordLayoutCalls(void);
int HostRecordDocumentCount(void);
int HostRecordCaptureTaskCalls(void);
int HostRecordCrashDue(void);

/* Waits until done() gives non-zero or timeout_ms passed, calling pump (if any) between
 * short waits: the mode-1 host must keep its event loop turning. Returns done()'s last value. */
int HostRecordWaitFor(int (*done)(void), int timeout_ms, void (*pump)(void));

/* The layout's ids that have no document yet, in layout order; returns their number. */
int HostRecordMissingItems(vell_id_t* ids, int capacity);
/* The layout's ids in layout order; returns their number. */
int HostRecordLayoutIds(vell_id_t* ids, int capacity);

/* A named result of the host's own steps (value: a JSON value as text). */
void HostRecordNote(const char* name, const char* value_json);
void HostRecordNoteInt(const char* name, int value);
/* How many states had been reported when vell_uninit returned. */
/* The capture-to-last-document time is measured from the first call. */
void HostRecordMarkCaptureStarted(void);
void HostRecordMarkUninitReturned(void);
/* Checks that every kept image still holds its bytes, then releases them all (any thread). */
void HostRecordReleaseKeptImages(void);

/* Writes the result file; returns 0, or -1. */
int HostRecordWrite(const char* path);

/* Sends one command line to the simulator's control socket; returns 0 when it answered "ok". */
int SendSimulatorCommand(const char* command);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_RECORD_H_ */

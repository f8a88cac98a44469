/*
 * vell.h: the C interface of the classroom device library (libvell.so).
 *
 * A host fills one vell_config block, starts the library with vell_init, embeds its window,
 * drives captures through the other calls, receives devices, state changes, log lines,
 * capture tasks, layouts and documents through the callback pointers of the block, and stops
 * it with vell_uninit. Every name of this header starts with vell_ or VELL_.
 *
 * Records and their lifetimes
 *   Every record the library hands to a callback lives only until that callback returns; the
 *   host copies what it keeps. The one exception is a vell_image on which the host called
 *   vell_image_ref inside the callback: it lives until the host's matching vell_image_release.
 *   Records the host passes in are read during the call only.
 *
 * Callback threads
 *   device, state, document, capture-tasks, layout
 *       the library's callback thread: one thread, one callback at a time, in the order the
 *       events happened (state changes in order; a capture's tasks before its documents).
 *   task-id
 *       a short-lived thread of the capture request, which waits at most 1000 ms for it.
 *   log
 *       whichever thread finished the line, possibly several at once; it must stay callable
 *       until the process ends (lines are still written while the library shuts down).
 *   eco-mode query
 *       the device service client's eco-mode monitor thread, up to every 100 ms.
 *   No callback may call vell_init or vell_uninit (they return VELL_STATUS_WRONG_THREAD).
 *   Every callback pointer may be null: a null callback is not called.
 *
 * Ids
 *   Items (desks, folders), tasks, captures and document images are named by vell_id_t: 32
 *   bytes holding 8 lower-case hexadecimal digits and zero fill. An id the host passes back
 *   (to capture one desk, to name a tile) maps to the item the library reported under it.
 */
#ifndef VELL_VELL_H_
#define VELL_VELL_H_

#include <stddef.h>
#include <stdint.h>

#define VELL_VERSION_MAJOR 0
#define VELL_VERSION_MINOR 9
#define VELL_VERSION_PATCH 1774
#define VELL_VERSION_STRING "0.9.1774"

#if defined(VELL_BUILDING_LIBRARY)
#define VELL_API __attribute__((visibility("default")))
#else
#define VELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------
 * Codes
 * ------------------------------------------------------------------------------------- */

/* The result of every call that returns one. */
typedef int32_t vell_status;
enum {
  VELL_STATUS_OK = 0,                  /* success */
  VELL_STATUS_FAILED = 1,              /* ran but did not succeed (refused, nothing changed) */
  VELL_STATUS_INVALID_ARGUMENT = 2,    /* null pointer, value out of range, text empty/too long */
  VELL_STATUS_ALREADY_INITIALIZED = 3, /* the own UI thread of an earlier start still exists */
  VELL_STATUS_NOT_RUNNING = 4,         /* needs the running state, or a view does not exist yet */
  VELL_STATUS_NOT_SUPPORTED = 5,       /* the operation is not offered */
  VELL_STATUS_INVALID_STATE = 6,       /* window before the running state; second start */
  VELL_STATUS_NO_APPLICATION = 7,      /* no Qt application object where one is required */
  VELL_STATUS_INVALID_PARENT = 8,      /* the parent given for the window is not a widget */
  VELL_STATUS_START_FAILED = 9,        /* the application object's start-up failed */
  VELL_STATUS_WRONG_THREAD = 10,       /* called on a thread where it is not allowed */
  VELL_STATUS_ITEM_NOT_FOUND = 11,     /* no item tile for the id, or the tile has no name */
  VELL_STATUS_BUSY = 12,               /* the capture status view is capturing */
  VELL_STATUS_NOTHING_TO_CAPTURE = 13  /* no capture status view or no item to capture */
};

/* The library's state, reported through the state callback. 3 is never reported. */
typedef int32_t vell_state;
enum {
  VELL_STATE_STOPPED = 0,  /* initial value; also after vell_uninit */
  VELL_STATE_STARTING = 1, /* the Qt side is being started */
  VELL_STATE_FAILED = 2,   /* the start failed, or the own event loop ended with an error */
  VELL_STATE_RUNNING = 4   /* the Qt side runs; most calls require this state */
};

/* The constant's name ("VELL_STATUS_OK", ...), or "unknown" for any other value. */
static inline const char* vell_status_name(vell_status status) {
  switch (status) {
    case VELL_STATUS_OK:
      return "VELL_STATUS_OK";
    case VELL_STATUS_FAILED:
      return "VELL_STATUS_FAILED";
    case VELL_STATUS_INVALID_ARGUMENT:
      return "VELL_STATUS_INVALID_ARGUMENT";
    case VELL_STATUS_ALREADY_INITIALIZED:
      return "VELL_STATUS_ALREADY_INITIALIZED";
    case VELL_STATUS_NOT_RUNNING:
      return "VELL_STATUS_NOT_RUNNING";
    case VELL_STATUS_NOT_SUPPORTED:
      return "VELL_STATUS_NOT_SUPPORTED";
    case VELL_STATUS_INVALID_STATE:
      return "VELL_STATUS_INVALID_STATE";
    case VELL_STATUS_NO_APPLICATION:
      return "VELL_STATUS_NO_APPLICATION";
    case VELL_STATUS_INVALID_PARENT:
      return "VELL_STATUS_INVALID_PARENT";
    case VELL_STATUS_START_FAILED:
      return "VELL_STATUS_START_FAILED";
    case VELL_STATUS_WRONG_THREAD:
      return "VELL_STATUS_WRONG_THREAD";
    case VELL_STATUS_ITEM_NOT_FOUND:
      return "VELL_STATUS_ITEM_NOT_FOUND";
    case VELL_STATUS_BUSY:
      return "VELL_STATUS_BUSY";
    case VELL_STATUS_NOTHING_TO_CAPTURE:
      return "VELL_STATUS_NOTHING_TO_CAPTURE";
    default:
      return "unknown";
  }
}

/* ---------------------------------------------------------------------------------------
 * Records handed to the host (natural alignment unless packed below)
 * ------------------------------------------------------------------------------------- */

/* 8 lower-case hexadecimal digits, then zero bytes. */
typedef struct vell_id_t {
  char id[32];
} vell_id_t;

/* One page image handed with a document, 48 bytes. Use the vell_image_ accessors. */
typedef struct vell_image {
  int32_t width;  /* pixels */
  int32_t height; /* pixels */
  int32_t format; /* always 2: data holds the encoded bytes (a JPEG file) */
  int32_t reserved_padding;
  uint8_t* data;                /* first byte of the image bytes */
  int32_t size;                 /* bytes at data; 0 for a page that arrived as raw pixels */
  int32_t refcount;             /* changed only atomically; 1 when handed out */
  void* owner;                  /* the library's buffer holding the bytes */
  void (*release)(void* owner); /* frees owner; called once when refcount drops to 0 */
} vell_image;

/* One device, 128 bytes; texts are zero-terminated and cut to fit. */
typedef struct vell_device_record {
  char id[32];          /* the device's serial */
  char ip[32];          /* the device's name (its IP address) */
  uint8_t reserved[32]; /* zero */
  char mac[24];         /* the device service's id of the device */
  int32_t col;          /* seat column */
  int32_t row;          /* seat row */
} vell_device_record;

/* One accepted capture task, 64 bytes. */
typedef struct vell_capture_task_record {
  vell_id_t item_id;
  vell_id_t task_id;
} vell_capture_task_record;

#pragma pack(push, 4)

/* One QR code, 268 bytes, packed to 4. */
typedef struct vell_qrcode_record {
  char text[256];      /* the decoded text, at most 255 bytes, zero-terminated */
  int32_t* points;     /* the outline as point_count (x, y) pairs, or null */
  int32_t point_count; /* number of (x, y) pairs */
} vell_qrcode_record;

/* One image of a document, 52 bytes, packed to 4. */
typedef struct vell_document_image {
  vell_id_t id;                /* the image's document id */
  vell_image* image;           /* the page image */
  vell_qrcode_record* qrcodes; /* QR codes found on this image, or null */
  int32_t qrcode_count;
} vell_document_image;

/* One captured document, 120 bytes, packed to 4. */
typedef struct vell_document {
  vell_id_t item_id;
  vell_id_t task_id;
  vell_id_t capture_id;
  vell_document_image* images; /* image_count entries, or null */
  int32_t image_count;
  vell_qrcode_record* qrcodes; /* QR codes found outside the images, or null */
  int32_t qrcode_count;
} vell_document;

#pragma pack(pop)

/* ---------------------------------------------------------------------------------------
 * Callbacks (threads: see the top of this file)
 * ------------------------------------------------------------------------------------- */

/* After each device list: count records. Callback thread. */
typedef void (*vell_device_callback)(const vell_device_record* devices, unsigned count, void* user);
/* On every change of the state. Callback thread. */
typedef void (*vell_state_callback)(vell_state state, void* user);
/* Once per item of a capture request: write up to 32 characters of the task id into the
 * zero-filled buffer; nothing written lets the library make one. Short-lived thread that
 * waits at most 1000 ms. */
typedef void (*vell_task_id_callback)(const vell_id_t* capture_id,
                                      const vell_id_t* item_id,
                                      char task_id[32],
                                      void* user);
/* For each captured document. Callback thread. */
typedef void (*vell_document_callback)(const vell_document* document, void* user);
/* When the device service accepted a capture request. Callback thread. */
typedef void (*vell_capture_tasks_callback)(const vell_id_t* capture_id,
                                            const vell_capture_task_record* tasks,
                                            unsigned count,
                                            void* user);
/* Every log line (no line end); severity 0 INFO, 1 WARNING, 2 ERROR, 3 FATAL. Any thread. */
typedef void (*vell_log_callback)(const char* line, int32_t severity);
/* Before a device connection enters eco mode; non-zero allows it. Eco-mode monitor thread. */
typedef uint8_t (*vell_eco_mode_query_callback)(void* user);
/* After each seat layout: the item ids in layout order. Callback thread. */
typedef void (*vell_layout_callback)(const vell_id_t* item_ids, unsigned count, void* user);

/* ---------------------------------------------------------------------------------------
 * Records passed in
 * ------------------------------------------------------------------------------------- */

#pragma pack(push, 4)

/* The host's configuration block for vell_init, 132 bytes, packed to 4. */
typedef struct vell_config {
  /* 1: the Qt side runs on the host's GUI thread inside the host's QApplication, and
   * vell_init must be called there; 3: own UI thread, a window under a native parent is kept
   * on top of it; any other value: own UI thread with its own QApplication. */
  int32_t mode;
  int32_t argc;
  char** argv; /* copied; in the own-thread modes the library's QApplication arguments */
  void* user;  /* handed back to every callback but the log callback */
  int32_t document_cache_limit;  /* > 0: byte budget of the document memory cache */
  int32_t preferred_device_mode; /* 0 desk, 1 folder, 2 dorv desk; anything else means 1 */
  vell_device_callback device_callback;
  vell_state_callback state_callback;
  void* reserved0;
  void* reserved1;
  vell_task_id_callback task_id_callback;
  vell_document_callback document_callback;
  vell_capture_tasks_callback capture_tasks_callback;
  const char* service_directory; /* folder of the device service; null keeps the earlier one */
  int32_t reserved2;
  vell_log_callback log_callback;
  int32_t image_format;      /* only 2 (encoded bytes) exists; other values mean 2 */
  uint32_t eco_idle_seconds; /* idle time before eco mode may start; 0 means 2700 */
  vell_eco_mode_query_callback eco_mode_query;
  vell_layout_callback layout_callback;
} vell_config;

#pragma pack(pop)

/* Where vell_ui_create_window puts the main window, 48 bytes. */
typedef struct vell_window_parameters {
  void* parent_window; /* native handle of the host window receiving the main window, or null */
  void* parent_widget; /* a host QWidget (as QObject*) to be the parent, or null */
  int32_t x;           /* geometry inside the parent */
  int32_t y;
  int32_t width;
  int32_t height;
  uint8_t reserved[8];
  uint8_t hidden; /* non-zero: create the controller but no main window now */
  uint8_t reserved_padding[7];
} vell_window_parameters;

/* The patrol view's settings, 20 bytes. */
typedef struct vell_ui_config {
  uint32_t background_color; /* 0xAARRGGBB */
  int32_t margins[4];        /* left, top, right, bottom */
} vell_ui_config;

/* Capture options, 8 bytes; only split_document is read. */
typedef struct vell_capture_parameters {
  uint8_t split_document; /* non-zero: every capture task splits the document */
  uint8_t reserved[7];
} vell_capture_parameters;

/* ---------------------------------------------------------------------------------------
 * Layout checks
 * ------------------------------------------------------------------------------------- */

#if defined(__cplusplus) && __cplusplus >= 201103L
#define VELL_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELL_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
/* C99: an array type of negative size fails the build. */
#define VELL_STATIC_ASSERT_JOIN2(a, b) a##b
#define VELL_STATIC_ASSERT_JOIN(a, b) VELL_STATIC_ASSERT_JOIN2(a, b)
#define VELL_STATIC_ASSERT(condition, message) \
  typedef char VELL_STATIC_ASSERT_JOIN(vell_layout_check_, __LINE__)[(condition) ? 1 : -1]
#endif

VELL_STATIC_ASSERT(sizeof(vell_id_t) == 32, "vell_id_t");
VELL_STATIC_ASSERT(sizeof(vell_config) == 132, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, argv) == 0x08, "vell_config.argv");
VELL_STATIC_ASSERT(offsetof(vell_config, user) == 0x10, "vell_config.user");
VELL_STATIC_ASSERT(offsetof(vell_config, document_cache_limit) == 0x18, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, preferred_device_mode) == 0x1C, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, device_callback) == 0x20, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, state_callback) == 0x28, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, reserved0) == 0x30, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, reserved1) == 0x38, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, task_id_callback) == 0x40, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, document_callback) == 0x48, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, capture_tasks_callback) == 0x50, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, service_directory) == 0x58, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, reserved2) == 0x60, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, log_callback) == 0x64, "vell_config.log_callback");
VELL_STATIC_ASSERT(offsetof(vell_config, image_format) == 0x6C, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, eco_idle_seconds) == 0x70, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, eco_mode_query) == 0x74, "vell_config");
VELL_STATIC_ASSERT(offsetof(vell_config, layout_callback) == 0x7C, "vell_config");
VELL_STATIC_ASSERT(sizeof(vell_image) == 48, "vell_image");
VELL_STATIC_ASSERT(offsetof(vell_image, data) == 16, "vell_image.data");
VELL_STATIC_ASSERT(offsetof(vell_image, size) == 24, "vell_image.size");
VELL_STATIC_ASSERT(offsetof(vell_image, refcount) == 28, "vell_image.refcount");
VELL_STATIC_ASSERT(offsetof(vell_image, owner) == 32, "vell_image.owner");
VELL_STATIC_ASSERT(offsetof(vell_image, release) == 40, "vell_image.release");
VELL_STATIC_ASSERT(sizeof(vell_device_record) == 128, "vell_device_record");
VELL_STATIC_ASSERT(offsetof(vell_device_record, ip) == 32, "vell_device_record.ip");
VELL_STATIC_ASSERT(offsetof(vell_device_record, reserved) == 64, "vell_device_record");
VELL_STATIC_ASSERT(offsetof(vell_device_record, mac) == 96, "vell_device_record.mac");
VELL_STATIC_ASSERT(offsetof(vell_device_record, col) == 120, "vell_device_record.col");
VELL_STATIC_ASSERT(offsetof(vell_device_record, row) == 124, "vell_device_record.row");
VELL_STATIC_ASSERT(sizeof(vell_capture_task_record) == 64, "vell_capture_task_record");
VELL_STATIC_ASSERT(offsetof(vell_capture_task_record, task_id) == 32, "capture task");
VELL_STATIC_ASSERT(sizeof(vell_document) == 120, "vell_document");
VELL_STATIC_ASSERT(offsetof(vell_document, task_id) == 32, "vell_document.task_id");
VELL_STATIC_ASSERT(offsetof(vell_document, capture_id) == 64, "vell_document.capture_id");
VELL_STATIC_ASSERT(offsetof(vell_document, images) == 96, "vell_document.images");
VELL_STATIC_ASSERT(offsetof(vell_document, image_count) == 104, "vell_document");
VELL_STATIC_ASSERT(offsetof(vell_document, qrcodes) == 108, "vell_document.qrcodes");
VELL_STATIC_ASSERT(offsetof(vell_document, qrcode_count) == 116, "vell_document");
VELL_STATIC_ASSERT(sizeof(vell_document_image) == 52, "vell_document_image");
VELL_STATIC_ASSERT(offsetof(vell_document_image, image) == 32, "vell_document_image.image");
VELL_STATIC_ASSERT(offsetof(vell_document_image, qrcodes) == 40, "vell_document_image");
VELL_STATIC_ASSERT(offsetof(vell_document_image, qrcode_count) == 48, "vell_document_image");
VELL_STATIC_ASSERT(sizeof(vell_qrcode_record) == 268, "vell_qrcode_record");
VELL_STATIC_ASSERT(offsetof(vell_qrcode_record, points) == 256, "vell_qrcode_record.points");
VELL_STATIC_ASSERT(offsetof(vell_qrcode_record, point_count) == 264, "vell_qrcode_record");
VELL_STATIC_ASSERT(sizeof(vell_window_parameters) == 48, "vell_window_parameters");
VELL_STATIC_ASSERT(offsetof(vell_window_parameters, parent_widget) == 8, "window parameters");
VELL_STATIC_ASSERT(offsetof(vell_window_parameters, x) == 16, "vell_window_parameters.x");
VELL_STATIC_ASSERT(offsetof(vell_window_parameters, height) == 28, "window parameters");
VELL_STATIC_ASSERT(offsetof(vell_window_parameters, reserved) == 32, "window parameters");
VELL_STATIC_ASSERT(offsetof(vell_window_parameters, hidden) == 40, "window parameters");
VELL_STATIC_ASSERT(sizeof(vell_ui_config) == 20, "vell_ui_config");
VELL_STATIC_ASSERT(offsetof(vell_ui_config, margins) == 4, "vell_ui_config.margins");
VELL_STATIC_ASSERT(sizeof(vell_capture_parameters) == 8, "vell_capture_parameters");

/* ---------------------------------------------------------------------------------------
 * Lifecycle
 * ------------------------------------------------------------------------------------- */

/* Starts the library with a copy of the block.
 * Results: 0 (mode 1: running; other modes: the own UI thread reached RUNNING or FAILED, tell
 * them apart by the state); 2 null block, or mode 1 while an own UI thread of an earlier start
 * exists; 3 not mode 1 while that thread exists; 6 already started once in this process;
 * 7 mode 1 without a QApplication; 9 the start-up failed (mode 1, state FAILED); 10 mode 1 off
 * the QApplication's thread, or called from a callback; 1 the start-up threw or a thread
 * could not be created.
 * Threads: mode 1 the host's GUI thread; other modes any one host thread.
 * Blocks until the library runs or has failed. The block need not outlive the call; the
 * callbacks and user must stay valid until vell_uninit returns. */
VELL_API vell_status vell_init(const vell_config* config);

/* Stops the library; every callback already queued (the state callback with 0 included) runs
 * before it returns. Results: 0 after a full stop; 4 when the library was not running (only
 * the callback thread is stopped); 10 from a callback or the library's own UI thread.
 * Threads: mode 1 the host's GUI thread; other modes any host thread. Blocks; never call it
 * from a callback. */
VELL_API vell_status vell_uninit(void);

/* The current state, without locking. Any thread, any time (also before vell_init). */
VELL_API vell_state vell_get_state(void);

/* Writes {VELL_VERSION_MAJOR, VELL_VERSION_MINOR, VELL_VERSION_PATCH} of the loaded library
 * into version[0..2]; a null pointer is ignored. Any thread; does not block. */
VELL_API void vell_get_version(int32_t version[3]);

/* ---------------------------------------------------------------------------------------
 * Window and view (the Qt main thread is the host's GUI thread in mode 1, the library's own
 * UI thread otherwise; calls that hand work over run it inline when called there)
 * ------------------------------------------------------------------------------------- */

/* Creates the view controller and, unless hidden, the main window inside the given parent.
 * Results: 0; 2 null parameters; 6 not running; 8 parent_widget is not a QWidget.
 * Any host thread; blocks until the Qt main thread has done it. */
VELL_API vell_status vell_ui_create_window(const vell_window_parameters* parameters);

/* Schedules a repaint of the main window. Results: 0; 4 not running; 1 (only when called on
 * the Qt main thread) no main window. Any thread; does not block. */
VELL_API vell_status vell_ui_flush_window(void);

/* The main window as a QWidget*, or null before it exists. Any thread; does not block. */
VELL_API void* vell_ui_get_widget(void);

/* The main window's native window handle while running, else null. Any thread. */
VELL_API void* vell_ui_get_window(void);

/* Fills the host's record with the current patrol view settings and returns it; null gives
 * null. Any thread; does not block. */
VELL_API vell_ui_config* vell_ui_get_config(vell_ui_config* config);

/* Sets the patrol view settings. Results: 0; 2 null. Any thread; does not block. */
VELL_API vell_status vell_ui_set_config(const vell_ui_config* config);

/* Copies the display name of the item's tile (UTF-8, zero-terminated) into buffer.
 * Results: 0; 2 null id or buffer, or the name does not fit (its byte length must be less
 * than size); 4 not running or no view yet; 10 off the Qt main thread; 11 no tile for the id,
 * or the tile has no name. Qt main thread only; does not block. */
VELL_API vell_status vell_ui_get_item_name(const char* item_id, char* buffer, size_t size);

/* Sets the display name (UTF-8) of the item's tile. Results: 0; 2 null id, null or empty
 * name; 4 not running or no view yet; 10 off the Qt main thread; 11 no tile for the id.
 * Qt main thread only; does not block. */
VELL_API vell_status vell_ui_set_item_name(const char* item_id, const char* name);

/* Removes the captured documents from the patrol capture view. Results: 0; 1 no capture
 * view; 4 not running or no view controller; 12 a capture runs. Any host thread; blocks
 * until the Qt main thread has done it. */
VELL_API vell_status vell_ui_patrol_capture_view_clear(void);

/* Writes the patrol capture view's visibility (one byte) to visible. Results: 0; 1 no
 * capture view; 2 null; 4 not running or no view controller. Any host thread; blocks until
 * the Qt main thread has answered. */
VELL_API vell_status vell_ui_patrol_capture_view_get_visible(uint8_t* visible);

/* 0 hides, 1 shows the patrol capture view. Results: 0; 1 no capture view; 2 another value;
 * 4 not running or no view controller; 12 a capture runs. Any host thread; blocks until the
 * Qt main thread has done it. */
VELL_API vell_status vell_ui_patrol_capture_view_set_visible(int32_t visible);

/* ---------------------------------------------------------------------------------------
 * Capture
 * ------------------------------------------------------------------------------------- */

/* Captures every item of the patrol view. Results: 0 the request was sent (the tasks arrive
 * through the capture-tasks callback); 1 the model refused it; 2 null parameters; 4 not
 * running; 13 no capture view or no item. Any host thread; blocks, keeping the calling
 * thread's events flowing, until the request was built and sent (task-id callbacks of up to
 * 1000 ms per item, then the device service call). */
VELL_API vell_status vell_capture_start(const vell_capture_parameters* parameters);

/* Captures the count items whose ids are in ids (32 bytes apart); an id the library never
 * reported names no item. Results: 0 sent; 1 refused; 2 null parameters, negative count, or
 * null ids with a positive count; 4 not running. Any host thread; blocks as
 * vell_capture_start. */
VELL_API vell_status vell_capture_items_start(const vell_id_t* ids,
                                              int32_t count,
                                              const vell_capture_parameters* parameters);

/* Stops the running capture. Results: 0; 1 refused; 4 not running. Any host thread; blocks
 * as vell_capture_start. */
VELL_API vell_status vell_capture_stop(void);

/* ---------------------------------------------------------------------------------------
 * Devices
 * ------------------------------------------------------------------------------------- */

/* Queues a change of the device mode (0 desk, 1 folder, 2 dorv desk). Results: 0 queued;
 * 1 the mode is the current one; 2 any other value; 4 no view controller. Any thread; does
 * not block (the change runs later). */
VELL_API vell_status vell_set_device_mode(int32_t mode);

/* The current device mode (0, 1 or 2), or -1. Any thread; does not block. */
VELL_API int32_t vell_get_device_mode(void);

/* Not offered: devices reach the host through the device callback. Results: 5; 7 no Qt
 * application; 10 on the Qt application's thread. Any thread. */
VELL_API vell_status vell_enum_device(void);

/* Not offered. Result: 5. Any thread. */
VELL_API vell_status vell_device_config_wifi(void);

/* ---------------------------------------------------------------------------------------
 * Images (any thread; none blocks; a null image gives 0 or null and is otherwise ignored)
 * ------------------------------------------------------------------------------------- */

/* The first byte of the image bytes. */
VELL_API uint8_t* vell_image_get_data(const vell_image* image);
/* The number of image bytes. */
VELL_API int32_t vell_image_get_data_size(const vell_image* image);
/* The format: always 2 (encoded bytes). */
VELL_API int32_t vell_image_get_format(const vell_image* image);
/* Width in pixels. */
VELL_API int32_t vell_image_get_width(const vell_image* image);
/* Height in pixels. */
VELL_API int32_t vell_image_get_height(const vell_image* image);
/* Keeps the image past the document callback: call it inside the callback, then
 * vell_image_release once when done. */
VELL_API void vell_image_ref(vell_image* image);
/* Drops one reference; the last one frees the bytes and the record. */
VELL_API void vell_image_release(vell_image* image);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELL_VELL_H_ */

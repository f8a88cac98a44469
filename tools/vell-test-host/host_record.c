/*
 * Collects what the library reports through its callbacks in one process-wide record and writes it
 * out as JSON. The callbacks copy what they are given into the host's own structs and store it
 * under the record's mutex; the getters, the wait loop and the notes take the same mutex, so they
 * may run on other threads. Log lines have a mutex and counters of their own. HostRecordInit must
 * come before the first document, because handling one uses the function table and the options.
 * The last two functions send commands to the simulator over a Unix socket.
 */
#include "host_record.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* kIdText holds the 32 characters of an id and a terminator, which an id that fills its field does
   not bring along. */
enum { kIdText = 33, kQrText = 256, kMaxNotes = 64 };

/* The monotonic clock keeps a change of the system time during the run out of the measured
   durations. */
static double MonotonicMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

/* What is known of one page once its callback has returned. The size and digest describe the bytes
   as they were during the callback, and the later check of kept images compares against them. */
typedef struct HostImage {
  int width;
  int height;
  int size;
  uint64_t digest;
  int qr_count;
  char (*qr_texts)[kQrText];
  char cache_file[512]; /* relative to the cache folder; empty when none was found */
  /* Null unless --keep-images is set; otherwise it stands for one reference that
     HostRecordReleaseKeptImages gives back. */
  vell_image* kept;
} HostImage;

/* One delivered document. The struct is copied by value into the record's array, and the arrays it
   points to go with it and stay allocated until exit. The outside texts are the codes listed on
   the document itself, not on one of its images. */
typedef struct HostDocument {
  char item[kIdText];
  char task[kIdText];
  char capture[kIdText];
  int image_count;
  HostImage* images;
  int outside_count;
  char (*outside_texts)[kQrText];
} HostDocument;

typedef struct HostDevice {
  char id[32];
  char ip[32];
  char mac[24];
  int col;
  int row;
  /* 1 when each byte of the library's reserved field was zero, else 0. */
  int reserved_zero;
} HostDevice;

/* The tasks of one callback; items[i] and tasks[i] belong together. */
typedef struct HostCaptureTasks {
  char capture[kIdText];
  int count;
  char (*items)[kIdText];
  char (*tasks)[kIdText];
} HostCaptureTasks;

/* The mutex guards all fields except api and options, which HostRecordInit sets once and the
   callbacks then read without it. */
typedef struct HostRecord {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  const HostApi* api;
  const HostOptions* options;
  int states[64];
  int state_count;
  /* The length of `states` when uninit returned. With 4 here and 5 states in the list, one state
     came after the return. */
  int states_at_uninit_return;
  int device_calls;
  HostDevice* devices;
  int device_count;
  int layout_calls;
  vell_id_t* layout;
  int layout_count;
  int task_id_call_count;
  /* Per call, [0] is the capture id and [1] the item id. */
  char (*task_id_calls)[2][kIdText];
  HostCaptureTasks* capture_tasks;
  int capture_task_calls;
  HostDocument* documents;
  int document_count;
  int crash_due;
  double capture_started_ms; /* monotonic; 0 until the first capture order */
  double last_document_ms;
  int kept_images_checked;
  int kept_images_intact;
  char* note_names[kMaxNotes];
  char* note_values[kMaxNotes];
  int note_count;
} HostRecord;

/* Static initializers make the mutex and condition usable without a set-up call; the other fields
   start at zero. */
static HostRecord g_record = {.mutex = PTHREAD_MUTEX_INITIALIZER,
                              .changed = PTHREAD_COND_INITIALIZER};

/* The log sink outlives everything: lines come until the library's at-exit run ends. */
static pthread_mutex_t g_log_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Null without --log or when the file could not be opened; lines are counted all the same. */
static FILE* g_log_file;
static int g_log_lines;
static int g_log_line_ends;

/* Makes room for one more element after the `count` existing ones. The new element is
   uninitialized and the caller fills it. The array may move, so pointers into it must not be held
   across a call; the callers hold the record's mutex for that reason. */
static void* GrowArray(void* array, int count, size_t element_size) {
  void* grown = realloc(array, ((size_t)count + 1) * element_size);
  if (!grown) {
    fprintf(stderr, "vell-test-host: out of memory\n");
    abort();
  }
  return grown;
}

/* The zero fill provides the terminator, and a null id gives an empty string. strnlen stops at the
   end of the field, since a full id has no terminator there. */
static void IdText(const vell_id_t* id, char text[kIdText]) {
  memset(text, 0, kIdText);
  if (id)
    memcpy(text, id->id, strnlen(id->id, sizeof(id->id)));
}

static uint64_t Fnv1a64(const uint8_t* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

/* An image without data or with a size of 0 or less gets the digest of zero bytes, so the null
   pointer is not read. */
static uint64_t ImageDigest(const vell_image* image) {
  const uint8_t* data = g_record.api->image_get_data(image);
  int size = g_record.api->image_get_data_size(image);
  return Fnv1a64(data, data && size > 0 ? (size_t)size : 0);
}

/* Leaves *texts null when there is nothing to copy. Each text has a zeroed slot of 256 bytes and
   is cut at 255, so it always ends in a zero. */
static void CopyQrTexts(const vell_qrcode_record* codes, int count, char (**texts)[kQrText]) {
  *texts = NULL;
  if (!codes || count <= 0)
    return;
  *texts = calloc((size_t)count, kQrText);
  if (!*texts)
    abort();
  for (int i = 0; i < count; ++i)
    memcpy((*texts)[i], codes[i].text, strnlen(codes[i].text, kQrText - 1));
}

/* An empty XDG_DATA_HOME counts as unset, and the folder below HOME is used. */
static void CacheRoot(char* path, size_t size) {
  const char* data_home = getenv("XDG_DATA_HOME");
  if (data_home && *data_home)
    snprintf(path, size, "%s/PEnDrakel/vell.ui/cache", data_home);
  else
    snprintf(path, size, "%s/.local/share/PEnDrakel/vell.ui/cache", getenv("HOME"));
}

/* Accepts exactly 32 lower-case hexadecimal digits, which also skips `.` and `..` in a folder
   listing. */
static int IsDocumentIdName(const char* name) {
  if (strlen(name) != 32)
    return 0;
  for (const char* c = name; *c; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
      return 0;
  }
  return 1;
}

/* Computes the same hash as Fnv1a64 but in pieces of 64 KB, carrying the hash from one piece to
   the next, so a file and an image with equal bytes get equal digests. The start value and
   multiplier must stay the same in both functions. A file that cannot be opened leaves *size at
   -1. */
static uint64_t FileDigest(const char* path, long* size) {
  *size = -1;
  FILE* file = fopen(path, "rb");
  if (!file)
    return 0;
  uint64_t hash = 0xcbf29ce484222325ull;
  uint8_t buffer[65536];
  size_t got;
  long total = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      hash ^= buffer[i];
      hash *= 0x100000001b3ull;
    }
    total += (long)got;
  }
  fclose(file);
  *size = total;
  return hash;
}

/* Finds, below the disk cache, a file named by a document id that holds exactly these bytes. */
static void FindCacheFile(uint64_t digest, int size, char* found, size_t found_size) {
  /* The empty string is both the answer for "not found" and the condition that keeps the outer
     loop going. */
  found[0] = 0;
  char root[512];
  CacheRoot(root, sizeof(root));
  DIR* items = opendir(root);
  if (!items)
    return;
  struct dirent* item;
  while (!found[0] && (item = readdir(items))) {
    if (item->d_name[0] == '.')
      continue;
    char folder[1024];
    snprintf(folder, sizeof(folder), "%s/%s", root, item->d_name);
    DIR* files = opendir(folder);
    if (!files)
      continue;
    struct dirent* file;
    while ((file = readdir(files))) {
      if (!IsDocumentIdName(file->d_name))
        continue;
      char path[1400];
      snprintf(path, sizeof(path), "%s/%s", folder, file->d_name);
      long file_size;
      /* The digest call fills file_size, so it must stand left of the `&&`. The size test also
         rules out a file that could not be opened, whose size is -1. */
      if (FileDigest(path, &file_size) == digest && file_size == size) {
        /* The break leaves only the inner loop; the outer one stops because `found` is no longer
           empty, and both folders still get closed. */
        snprintf(found, found_size, "%s/%s", item->d_name, file->d_name);
        break;
      }
    }
    closedir(files);
  }
  closedir(items);
}

/* Takes only the log mutex, so a thread that logs does not wait for work on the record. A null
   line is counted but not written. */
static void OnLog(const char* line, int32_t severity) {
  (void)severity;
  pthread_mutex_lock(&g_log_mutex);
  ++g_log_lines;
  /* The library adds no line end; a message may hold line breaks of its own (task lists). */
  const size_t length = line ? strlen(line) : 0;
  /* Counts the lines that come with a line end of their own; the total goes into the result as
     log_line_ends. */
  if (length && (line[length - 1] == '\n' || line[length - 1] == '\r'))
    ++g_log_line_ends;
  if (g_log_file && line) {
    /* One line per line: a line break inside is written escaped. */
    for (const char* c = line; *c; ++c) {
      if (*c == '\n')
        fputs("\\n", g_log_file);
      else if (*c == '\r')
        fputs("\\r", g_log_file);
      else
        fputc(*c, g_log_file);
    }
    fputc('\n', g_log_file);
    /* The file is not closed here at any point, so each line is flushed to be on record even if
       the process ends abruptly. */
    fflush(g_log_file);
  }
  pthread_mutex_unlock(&g_log_mutex);
}

/* Once the 64 slots are full, further states are not stored, but waiters are still woken. */
static void OnState(vell_state state, void* user) {
  (void)user;
  pthread_mutex_lock(&g_record.mutex);
  if (g_record.state_count < (int)(sizeof(g_record.states) / sizeof(g_record.states[0])))
    g_record.states[g_record.state_count++] = state;
  pthread_cond_broadcast(&g_record.changed);
  pthread_mutex_unlock(&g_record.mutex);
}

/* Keeps only the latest device list and counts the calls. The copy is built before the lock is
   taken, so the mutex is held just for the swap. */
static void OnDevices(const vell_device_record* devices, unsigned count, void* user) {
  (void)user;
  /* At least one element is asked for, because calloc may return null for a size of zero and that
     would look like a lack of memory here. */
  HostDevice* copy = calloc(count ? count : 1, sizeof(HostDevice));
  if (!copy)
    abort();
  for (unsigned i = 0; i < count; ++i) {
    /* Copies at most one byte less than the library's field; the zeroed struct supplies the
       terminator. */
    memcpy(copy[i].id, devices[i].id, strnlen(devices[i].id, sizeof(devices[i].id) - 1));
    memcpy(copy[i].ip, devices[i].ip, strnlen(devices[i].ip, sizeof(devices[i].ip) - 1));
    memcpy(copy[i].mac, devices[i].mac, strnlen(devices[i].mac, sizeof(devices[i].mac) - 1));
    copy[i].col = devices[i].col;
    copy[i].row = devices[i].row;
    copy[i].reserved_zero = 1;
    for (size_t b = 0; b < sizeof(devices[i].reserved); ++b)
      copy[i].reserved_zero &= devices[i].reserved[b] == 0;
  }
  pthread_mutex_lock(&g_record.mutex);
  ++g_record.device_calls;
  free(g_record.devices);
  g_record.devices = copy;
  g_record.device_count = (int)count;
  pthread_cond_broadcast(&g_record.changed);
  pthread_mutex_unlock(&g_record.mutex);
}

/* Replaces the previous layout as a whole, so the getters see either the old list or the new one.
   With a count of 0, ids is not read and may be null. */
static void OnLayout(const vell_id_t* ids, unsigned count, void* user) {
  (void)user;
  vell_id_t* copy = calloc(count ? count : 1, sizeof(vell_id_t));
  if (!copy)
    abort();
  if (count)
    memcpy(copy, ids, count * sizeof(vell_id_t));
  pthread_mutex_lock(&g_record.mutex);
  ++g_record.layout_calls;
  free(g_record.layout);
  g_record.layout = copy;
  g_record.layout_count = (int)count;
  pthread_cond_broadcast(&g_record.changed);
  pthread_mutex_unlock(&g_record.mutex);
}

/* Wakes no waiter, unlike the other callbacks that fill the record: none of the getters reads
   these calls, which are only written out at the end. */
static void OnTaskId(const vell_id_t* capture_id, const vell_id_t* item_id, char task_id[32],
                     void* user) {
  (void)user;
  (void)task_id; /* left empty: the library makes the id */
  pthread_mutex_lock(&g_record.mutex);
  g_record.task_id_calls =
      GrowArray(g_record.task_id_calls, g_record.task_id_call_count, sizeof(char[2][kIdText]));
  IdText(capture_id, g_record.task_id_calls[g_record.task_id_call_count][0]);
  IdText(item_id, g_record.task_id_calls[g_record.task_id_call_count][1]);
  ++g_record.task_id_call_count;
  pthread_mutex_unlock(&g_record.mutex);
}

/* Adds one entry per call and keeps the earlier ones. The entry is filled before the lock; its two
   arrays then belong to the record. */
static void OnCaptureTasks(const vell_id_t* capture_id, const vell_capture_task_record* tasks,
                           unsigned count, void* user) {
  (void)user;
  HostCaptureTasks entry;
  memset(&entry, 0, sizeof(entry));
  IdText(capture_id, entry.capture);
  entry.count = (int)count;
  entry.items = calloc(count ? count : 1, kIdText);
  entry.tasks = calloc(count ? count : 1, kIdText);
  if (!entry.items || !entry.tasks)
    abort();
  for (unsigned i = 0; i < count; ++i) {
    IdText(&tasks[i].item_id, entry.items[i]);
    IdText(&tasks[i].task_id, entry.tasks[i]);
  }
  pthread_mutex_lock(&g_record.mutex);
  g_record.capture_tasks =
      GrowArray(g_record.capture_tasks, g_record.capture_task_calls, sizeof(HostCaptureTasks));
  g_record.capture_tasks[g_record.capture_task_calls++] = entry;
  pthread_cond_broadcast(&g_record.changed);
  pthread_mutex_unlock(&g_record.mutex);
}

/* Copies everything out of the document while the callback runs. Hashing the pages and searching
   the disk cache happen before the lock is taken, so neither holds up the other callbacks or the
   getters. The cache search has to stay inside the callback, since its purpose is to see whether
   the disk copy is there at that moment. */
static void OnDocument(const vell_document* document, void* user) {
  (void)user;
  HostDocument entry;
  memset(&entry, 0, sizeof(entry));
  IdText(&document->item_id, entry.item);
  IdText(&document->task_id, entry.task);
  IdText(&document->capture_id, entry.capture);
  entry.image_count = document->images ? document->image_count : 0;
  entry.images = calloc(entry.image_count > 0 ? (size_t)entry.image_count : 1, sizeof(HostImage));
  if (!entry.images)
    abort();
  for (int i = 0; i < entry.image_count; ++i) {
    const vell_document_image* source = &document->images[i];
    HostImage* image = &entry.images[i];
    image->width = g_record.api->image_get_width(source->image);
    image->height = g_record.api->image_get_height(source->image);
    image->size = g_record.api->image_get_data_size(source->image);
    image->digest = ImageDigest(source->image);
    /* The count is 0 when the list is null, so the writer does not index a null array. */
    image->qr_count = source->qrcodes ? source->qrcode_count : 0;
    CopyQrTexts(source->qrcodes, image->qr_count, &image->qr_texts);
    if (g_record.options->check_cache)
      FindCacheFile(image->digest, image->size, image->cache_file, sizeof(image->cache_file));
    if (g_record.options->keep_images && source->image) {
      /* The extra reference is what lets the host use the image after this callback has returned. */
      g_record.api->image_ref(source->image);
      image->kept = source->image;
    }
  }
  entry.outside_count = document->qrcodes ? document->qrcode_count : 0;
  CopyQrTexts(document->qrcodes, entry.outside_count, &entry.outside_texts);
  pthread_mutex_lock(&g_record.mutex);
  g_record.documents =
      GrowArray(g_record.documents, g_record.document_count, sizeof(HostDocument));
  g_record.documents[g_record.document_count++] = entry;
  g_record.last_document_ms = MonotonicMs();
  /* The test is for equality, so with --crash-after=2 the second document sets the flag and later
     ones do not touch it. Nothing clears it again. */
  if (g_record.options->crash_after > 0 &&
      g_record.document_count == g_record.options->crash_after)
    g_record.crash_due = 1;
  pthread_cond_broadcast(&g_record.changed);
  pthread_mutex_unlock(&g_record.mutex);
}

/* Stores both pointers without copying, so the table and the options must outlive the last
   callback. A log file that cannot be opened costs only a message, and the run goes on without it. */
void HostRecordInit(const HostApi* api, const HostOptions* options) {
  g_record.api = api;
  g_record.options = options;
  if (options->log_path) {
    g_log_file = fopen(options->log_path, "w");
    if (!g_log_file)
      fprintf(stderr, "vell-test-host: cannot write %s: %s\n", options->log_path,
              strerror(errno));
  }
}

/* Sets only the user pointer and the callbacks; the other fields are left as the caller has them.
   The callbacks ignore `user` and go to g_record directly. */
void HostRecordFillConfig(vell_config* config) {
  config->user = &g_record;
  config->device_callback = OnDevices;
  config->state_callback = OnState;
  config->task_id_callback = OnTaskId;
  config->document_callback = OnDocument;
  config->capture_tasks_callback = OnCaptureTasks;
  config->log_callback = OnLog;
  config->layout_callback = OnLayout;
}

/* Forms the whole body of a getter: the value is copied under the mutex and returned after the
   unlock. The mutex is not recursive, so a getter must not be called by code that holds it. */
#define VELL_TEST_HOST_READ(type, expression) \
  type value;                                 \
  pthread_mutex_lock(&g_record.mutex);        \
  value = (expression);                       \
  pthread_mutex_unlock(&g_record.mutex);      \
  return value

int HostRecordStateCount(void) { VELL_TEST_HOST_READ(int, g_record.state_count); }
/* Returns -1 before the first state has arrived. */
vell_state HostRecordLastState(void) {
  VELL_TEST_HOST_READ(vell_state,
                      g_record.state_count ? g_record.states[g_record.state_count - 1] : -1);
}
/* The size of the latest layout, while the next getter counts the callbacks: an empty layout gives
   0 here but still raises the calls. */
int HostRecordLayoutCount(void) { VELL_TEST_HOST_READ(int, g_record.layout_count); }
int HostRecordLayoutCalls(void) { VELL_TEST_HOST_READ(int, g_record.layout_calls); }
int HostRecordDocumentCount(void) { VELL_TEST_HOST_READ(int, g_record.document_count); }
int HostRecordCaptureTaskCalls(void) { VELL_TEST_HOST_READ(int, g_record.capture_task_calls); }
int HostRecordCrashDue(void) { VELL_TEST_HOST_READ(int, g_record.crash_due); }

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Polls `done` until it returns nonzero or the time is up, and returns its last result, so a
   timeout of 0 still asks once. `done` runs without the mutex and may therefore use the getters.
   With `pump`, the calling thread keeps running its own work between the checks and does not sleep
   here; without it, the thread waits on the condition. */
int HostRecordWaitFor(int (*done)(void), int timeout_ms, void (*pump)(void)) {
  long long end = NowMs() + timeout_ms;
  int result;
  while (!(result = done()) && NowMs() < end) {
    if (pump) {
      pump();
    } else {
      struct timespec until;
      /* The timed wait measures against the real-time clock by default, so this deadline uses that
         clock although the overall limit is monotonic. */
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += 20 * 1000000;
      /* tv_nsec must stay below one second or the wait fails at once: 990,000,000 plus 20,000,000
         becomes 10,000,000 and one more second. */
      if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
      }
      pthread_mutex_lock(&g_record.mutex);
      /* `done` was checked outside the mutex, so a change may be signalled just before this wait
         begins. The 20 ms limit bounds that delay, and it also covers conditions that no callback
         signals. */
      pthread_cond_timedwait(&g_record.changed, &g_record.mutex, &until);
      pthread_mutex_unlock(&g_record.mutex);
    }
  }
  return result;
}

/* The caller must hold the record's mutex. Ids are compared as text, because the documents keep
   them in that form. */
static int HasDocumentFor(const vell_id_t* id) {
  char text[kIdText];
  IdText(id, text);
  for (int i = 0; i < g_record.document_count; ++i) {
    if (strcmp(g_record.documents[i].item, text) == 0)
      return 1;
  }
  return 0;
}

/* Lists the ids of the latest layout for which no document has come, in layout order and at most
   `capacity` of them. It returns how many were written. */
int HostRecordMissingItems(vell_id_t* ids, int capacity) {
  int count = 0;
  pthread_mutex_lock(&g_record.mutex);
  for (int i = 0; i < g_record.layout_count && count < capacity; ++i) {
    if (!HasDocumentFor(&g_record.layout[i]))
      ids[count++] = g_record.layout[i];
  }
  pthread_mutex_unlock(&g_record.mutex);
  return count;
}

int HostRecordLayoutIds(vell_id_t* ids, int capacity) {
  int count = 0;
  pthread_mutex_lock(&g_record.mutex);
  for (; count < g_record.layout_count && count < capacity; ++count)
    ids[count] = g_record.layout[count];
  pthread_mutex_unlock(&g_record.mutex);
  return count;
}

/* value_json must already be valid JSON, text in quotes included, because it is written to the
   result as it stands. The name is escaped there. */
void HostRecordNote(const char* name, const char* value_json) {
  pthread_mutex_lock(&g_record.mutex);
  for (int i = 0; i < g_record.note_count; ++i) {
    if (strcmp(g_record.note_names[i], name) == 0) {
      /* A repeated step appends to a list: "a" then "b" becomes [a, b]. */
      const char* old = g_record.note_values[i];
      /* The 4 extra bytes are two brackets, a comma and the terminator: joining 1 and 2 needs
         exactly 6 bytes for [1,2] and its end. */
      size_t size = strlen(old) + strlen(value_json) + 4;
      char* joined = malloc(size);
      if (!joined)
        abort();
      /* Extending a list drops its closing bracket first: [1,2] and 3 become [1,2,3]. */
      if (old[0] == '[')
        snprintf(joined, size, "%.*s,%s]", (int)strlen(old) - 1, old, value_json);
      else
        snprintf(joined, size, "[%s,%s]", old, value_json);
      free(g_record.note_values[i]);
      g_record.note_values[i] = joined;
      pthread_mutex_unlock(&g_record.mutex);
      return;
    }
  }
  /* A new name past the 64th is dropped, while names already there can still take further values. */
  if (g_record.note_count < kMaxNotes) {
    g_record.note_names[g_record.note_count] = strdup(name);
    g_record.note_values[g_record.note_count] = strdup(value_json);
    ++g_record.note_count;
  }
  pthread_mutex_unlock(&g_record.mutex);
}

void HostRecordNoteInt(const char* name, int value) {
  /* The longest 32-bit value, -2147483648, needs 12 bytes with its terminator. */
  char text[16];
  snprintf(text, sizeof(text), "%d", value);
  HostRecordNote(name, text);
}

void HostRecordMarkCaptureStarted(void) {
  pthread_mutex_lock(&g_record.mutex);
  /* Only the first call sets the time, so with several capture orders the duration runs from the
     first of them. */
  if (g_record.capture_started_ms == 0)
    g_record.capture_started_ms = MonotonicMs();
  pthread_mutex_unlock(&g_record.mutex);
}

/* Call this right after uninit returns; a state that arrives in between would be counted as an
   earlier one. */
void HostRecordMarkUninitReturned(void) {
  pthread_mutex_lock(&g_record.mutex);
  g_record.states_at_uninit_return = g_record.state_count;
  pthread_mutex_unlock(&g_record.mutex);
}

/* Hashes each kept image again and compares it with the digest and size from its callback, which
   shows whether the bytes stayed the same while the host held its reference. Each reference is
   then given back. With no image kept, the result is "intact". */
void HostRecordReleaseKeptImages(void) {
  pthread_mutex_lock(&g_record.mutex);
  int intact = 1;
  for (int d = 0; d < g_record.document_count; ++d) {
    HostDocument* document = &g_record.documents[d];
    for (int i = 0; i < document->image_count; ++i) {
      HostImage* image = &document->images[i];
      if (!image->kept)
        continue;
      intact &= ImageDigest(image->kept) == image->digest &&
                g_record.api->image_get_data_size(image->kept) == image->size;
      g_record.api->image_release(image->kept);
      /* Cleared so that another call does not release the same reference twice. */
      image->kept = NULL;
    }
  }
  g_record.kept_images_checked = 1;
  g_record.kept_images_intact = intact;
  pthread_mutex_unlock(&g_record.mutex);
}

static void WriteJsonText(FILE* out, const char* text) {
  fputc('"', out);
  /* Read as unsigned, because with a signed char the bytes of UTF-8 text would be negative and
     fall under the test for control characters. As it is, they pass through unchanged. */
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    if (*c == '"' || *c == '\\')
      fprintf(out, "\\%c", *c);
    else if (*c < 0x20)
      fprintf(out, "\\u%04x", *c);
    else
      fputc(*c, out);
  }
  fputc('"', out);
}

static void WriteTexts(FILE* out, char (*texts)[kQrText], int count) {
  fputc('[', out);
  for (int i = 0; i < count; ++i) {
    if (i)
      fputc(',', out);
    WriteJsonText(out, texts[i]);
  }
  fputc(']', out);
}

/* Holds the record's mutex while it writes the record, so callbacks that still arrive wait and the
   lists match their counts. Returns -1 when the file cannot be opened or closed properly. */
int HostRecordWrite(const char* path) {
  FILE* out = fopen(path, "w");
  if (!out)
    return -1;
  pthread_mutex_lock(&g_record.mutex);
  fprintf(out, "{\"mode\":%d,\n\"notes\":{", g_record.options->mode);
  for (int i = 0; i < g_record.note_count; ++i) {
    fprintf(out, "%s", i ? "," : "");
    WriteJsonText(out, g_record.note_names[i]);
    /* Written without escaping: the value is JSON already. */
    fprintf(out, ":%s", g_record.note_values[i]);
  }
  fprintf(out, "},\n\"states\":[");
  for (int i = 0; i < g_record.state_count; ++i)
    fprintf(out, "%s%d", i ? "," : "", g_record.states[i]);
  fprintf(out, "],\n\"states_at_uninit_return\":%d,\n", g_record.states_at_uninit_return);
  fprintf(out, "\"device_calls\":%d,\n\"devices\":[", g_record.device_calls);
  for (int i = 0; i < g_record.device_count; ++i) {
    const HostDevice* device = &g_record.devices[i];
    fprintf(out, "%s\n{\"id\":", i ? "," : "");
    WriteJsonText(out, device->id);
    fprintf(out, ",\"ip\":");
    WriteJsonText(out, device->ip);
    fprintf(out, ",\"mac\":");
    WriteJsonText(out, device->mac);
    fprintf(out, ",\"col\":%d,\"row\":%d,\"reserved_zero\":%s}", device->col, device->row,
            device->reserved_zero ? "true" : "false");
  }
  fprintf(out, "],\n\"layout_calls\":%d,\n\"layout\":[", g_record.layout_calls);
  for (int i = 0; i < g_record.layout_count; ++i) {
    char text[kIdText];
    IdText(&g_record.layout[i], text);
    fprintf(out, "%s", i ? "," : "");
    WriteJsonText(out, text);
  }
  fprintf(out, "],\n\"task_id_calls\":[");
  for (int i = 0; i < g_record.task_id_call_count; ++i) {
    fprintf(out, "%s{\"capture\":", i ? "," : "");
    WriteJsonText(out, g_record.task_id_calls[i][0]);
    fprintf(out, ",\"item\":");
    WriteJsonText(out, g_record.task_id_calls[i][1]);
    fputc('}', out);
  }
  fprintf(out, "],\n\"capture_tasks\":[");
  for (int c = 0; c < g_record.capture_task_calls; ++c) {
    const HostCaptureTasks* entry = &g_record.capture_tasks[c];
    fprintf(out, "%s\n{\"capture\":", c ? "," : "");
    WriteJsonText(out, entry->capture);
    fprintf(out, ",\"tasks\":[");
    for (int i = 0; i < entry->count; ++i) {
      fprintf(out, "%s{\"item\":", i ? "," : "");
      WriteJsonText(out, entry->items[i]);
      fprintf(out, ",\"task\":");
      WriteJsonText(out, entry->tasks[i]);
      fputc('}', out);
    }
    fprintf(out, "]}");
  }
  fprintf(out, "],\n\"documents\":[");
  for (int d = 0; d < g_record.document_count; ++d) {
    const HostDocument* document = &g_record.documents[d];
    fprintf(out, "%s\n{\"item\":", d ? "," : "");
    WriteJsonText(out, document->item);
    fprintf(out, ",\"task\":");
    WriteJsonText(out, document->task);
    fprintf(out, ",\"capture\":");
    WriteJsonText(out, document->capture);
    fprintf(out, ",\"images\":[");
    for (int i = 0; i < document->image_count; ++i) {
      const HostImage* image = &document->images[i];
      /* The digest is written as a string of 16 hex digits, since many JSON readers keep numbers
         as doubles and would lose the low bits of a 64-bit value. */
      fprintf(out,
              "%s{\"width\":%d,\"height\":%d,\"size\":%d,\"fnv1a64\":\"%016llx\","
              "\"cache_file\":",
              i ? "," : "", image->width, image->height, image->size,
              (unsigned long long)image->digest);
      WriteJsonText(out, image->cache_file);
      fprintf(out, ",\"qrcodes\":");
      WriteTexts(out, image->qr_texts, image->qr_count);
      fputc('}', out);
    }
    fprintf(out, "],\"qrcodes\":");
    WriteTexts(out, document->outside_texts, document->outside_count);
    fputc('}', out);
  }
  fprintf(out, "],\n");
  /* Left out of the result unless both a capture start and a document were seen. */
  if (g_record.capture_started_ms > 0 && g_record.last_document_ms > 0)
    fprintf(out, "\"capture_to_last_document_ms\":%.1f,\n",
            g_record.last_document_ms - g_record.capture_started_ms);
  if (g_record.kept_images_checked)
    fprintf(out, "\"kept_images_intact\":%s,\n", g_record.kept_images_intact ? "true" : "false");
  pthread_mutex_unlock(&g_record.mutex);
  /* Taken only after the record's mutex is released, so this function does not hold both at once. */
  pthread_mutex_lock(&g_log_mutex);
  fprintf(out, "\"log_lines\":%d,\n\"log_line_ends\":%d}\n", g_log_lines, g_log_line_ends);
  pthread_mutex_unlock(&g_log_mutex);
  /* Buffered output may fail only when it is flushed on closing, so the result of fclose decides. */
  return fclose(out) == 0 ? 0 : -1;
}

/* Takes the first directory variable that is set and not empty, and otherwise a folder in /tmp
   named after the user id. The simulator must run with the same environment to be found. */
static void ControlSocketPath(char* path, size_t size) {
  const char* dir = getenv("PENDRAKEL_VELL_IPC_DIR");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (dir && *dir)
    snprintf(path, size, "%s/vell.pilot-sim.control", dir);
  else if (runtime && *runtime)
    snprintf(path, size, "%s/vell/vell.pilot-sim.control", runtime);
  else
    snprintf(path, size, "/tmp/vell-%u/vell.pilot-sim.control", (unsigned)getuid());
}

/* Opens a new connection for each command, sends it as one line and waits for an answer or the end
   of the connection. Returns -1 when connecting or writing fails or the answer starts with
   "error". */
int SendSimulatorCommand(const char* command) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  ControlSocketPath(address.sun_path, sizeof(address.sun_path));
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return -1;
  if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  char line[512];
  snprintf(line, sizeof(line), "%s\n", command);
  int result = write(fd, line, strlen(line)) == (ssize_t)strlen(line) ? 0 : -1;
  /* A crash may end the socket before any answer: the command was sent. */
  char answer[256] = {0};
  ssize_t got = read(fd, answer, sizeof(answer) - 1);
  /* No answer, whether from a closed connection or a failed read, leaves the result of the write
     in place. */
  if (got > 0 && strncmp(answer, "error", 5) == 0)
    result = -1;
  close(fd);
  return result;
}

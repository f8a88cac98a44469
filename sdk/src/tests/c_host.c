/* Records what the library reports to a C host and lets other threads query it. The callbacks
   append to a fixed state table and a growing list of log lines under one mutex, then broadcast
   the condition that the wait function sleeps on. Once armed with a configuration, they also call
   vell_init and vell_uninit from inside themselves and keep the results. The macro has to precede
   the system headers, so that strict C modes declare clock_gettime. */
#define _POSIX_C_SOURCE 200809L
#include "c_host.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define C_HOST_MAX_STATES 64

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_condition = PTHREAD_COND_INITIALIZER;
static int32_t g_states[C_HOST_MAX_STATES];
static void* g_state_users[C_HOST_MAX_STATES];
static int g_state_count = 0;
static char** g_lines = NULL;
static int g_line_count = 0;
static int g_line_capacity = 0;
/* Serves through its address alone, as the user pointer; the value is not read here. */
static int g_user_token = 47;

static int g_reenter = 0;
static int g_log_reentered = 0;
static vell_config g_reenter_config;
static vell_status g_state_init = -1;
static vell_status g_state_uninit = -1;
static vell_status g_log_init = -1;
static vell_status g_log_uninit = -1;

static void on_state(vell_state state, void* user) {
  int reenter;
  pthread_mutex_lock(&g_mutex);
  /* States past the 64th are dropped, but waiters are still woken. */
  if (g_state_count < C_HOST_MAX_STATES) {
    g_states[g_state_count] = state;
    g_state_users[g_state_count] = user;
    ++g_state_count;
  }
  /* Decided under the lock but acted on after unlocking: if the nested calls log on this thread,
     on_log takes the same non-recursive mutex and would deadlock. */
  reenter = g_reenter && state == VELL_STATE_RUNNING;
  pthread_mutex_unlock(&g_mutex);
  if (reenter) {
    vell_status init = vell_init(&g_reenter_config);
    vell_status uninit = vell_uninit();
    pthread_mutex_lock(&g_mutex);
    g_state_init = init;
    g_state_uninit = uninit;
    pthread_mutex_unlock(&g_mutex);
  }
  pthread_cond_broadcast(&g_condition);
}

static void on_log(const char* line, int32_t severity) {
  size_t length;
  char* copy;
  int reenter = 0;
  (void)severity;
  length = strlen(line);
  /* The list owns this copy, so the caller's buffer may change after the return. */
  copy = (char*)malloc(length + 1);
  if (!copy)
    return;
  memcpy(copy, line, length + 1);
  pthread_mutex_lock(&g_mutex);
  if (g_line_count == g_line_capacity) {
    /* Capacity runs 256, 512, 1024. The result goes to a separate pointer, so a failed realloc
       leaves the old list intact and loses just this line. */
    int capacity = g_line_capacity ? g_line_capacity * 2 : 256;
    char** grown = (char**)realloc(g_lines, (size_t)capacity * sizeof(char*));
    if (!grown) {
      pthread_mutex_unlock(&g_mutex);
      free(copy);
      return;
    }
    g_lines = grown;
    g_line_capacity = capacity;
  }
  g_lines[g_line_count++] = copy;
  /* Marked before the nested calls, so lines they log do not re-enter again without end. */
  if (g_reenter && !g_log_reentered) {
    g_log_reentered = 1;
    reenter = 1;
  }
  pthread_mutex_unlock(&g_mutex);
  if (reenter) {
    vell_status init = vell_init(&g_reenter_config);
    vell_status uninit = vell_uninit();
    pthread_mutex_lock(&g_mutex);
    g_log_init = init;
    g_log_uninit = uninit;
    pthread_mutex_unlock(&g_mutex);
  }
  pthread_cond_broadcast(&g_condition);
}

vell_config c_host_config(int32_t mode, int32_t argc, char** argv) {
  vell_config config;
  memset(&config, 0, sizeof(config));
  config.mode = mode;
  config.argc = argc;
  config.argv = argv;
  config.user = &g_user_token;
  config.state_callback = &on_state;
  config.log_callback = &on_log;
  return config;
}

void* c_host_user(void) {
  return &g_user_token;
}

/* The caller holds g_mutex. A state that was since left still counts. */
static int has_state(int32_t state) {
  int i;
  for (i = 0; i < g_state_count; ++i) {
    if (g_states[i] == state)
      return 1;
  }
  return 0;
}

int c_host_wait_state(int32_t state, int limit_ms) {
  struct timespec deadline;
  int found;
  /* The condition has default attributes, so its deadline is an absolute CLOCK_REALTIME time. */
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += limit_ms / 1000;
  deadline.tv_nsec += (long)(limit_ms % 1000) * 1000000L;
  /* Carries into seconds: 1500 ms from x.7 s gives 1200000000 ns, which becomes x+2 s and
     200000000 ns. */
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&g_mutex);
  /* Log lines and spurious wakeups also end a wait, hence the loop. */
  while (!(found = has_state(state))) {
    if (pthread_cond_timedwait(&g_condition, &g_mutex, &deadline) == ETIMEDOUT) {
      /* The state may have arrived between the timeout and retaking the mutex. */
      found = has_state(state);
      break;
    }
  }
  pthread_mutex_unlock(&g_mutex);
  return found;
}

int c_host_state_count(void) {
  int count;
  pthread_mutex_lock(&g_mutex);
  count = g_state_count;
  pthread_mutex_unlock(&g_mutex);
  return count;
}

/* An index out of range gives -1 and leaves *user untouched. */
int32_t c_host_state_at(int index, void** user) {
  int32_t state = -1;
  pthread_mutex_lock(&g_mutex);
  if (index >= 0 && index < g_state_count) {
    state = g_states[index];
    if (user)
      *user = g_state_users[index];
  }
  pthread_mutex_unlock(&g_mutex);
  return state;
}

int c_host_log_count(void) {
  int count;
  pthread_mutex_lock(&g_mutex);
  count = g_line_count;
  pthread_mutex_unlock(&g_mutex);
  return count;
}

int c_host_find_log(const char* needle, char* out, size_t size) {
  int i;
  int found = 0;
  pthread_mutex_lock(&g_mutex);
  for (i = 0; i < g_line_count && !found; ++i) {
    if (strstr(g_lines[i], needle)) {
      found = 1;
      if (out && size > 0) {
        /* Longer lines are cut to size - 1 characters; strncpy alone would leave them
           unterminated. */
        strncpy(out, g_lines[i], size - 1);
        out[size - 1] = '\0';
      }
    }
  }
  pthread_mutex_unlock(&g_mutex);
  return found;
}

int c_host_log_has_line_end(void) {
  int i;
  int found = 0;
  pthread_mutex_lock(&g_mutex);
  for (i = 0; i < g_line_count && !found; ++i) {
    size_t length = strlen(g_lines[i]);
    found = length > 0 && (g_lines[i][length - 1] == '\n' || g_lines[i][length - 1] == '\r');
  }
  pthread_mutex_unlock(&g_mutex);
  return found;
}

void c_host_reenter(const vell_config* config) {
  pthread_mutex_lock(&g_mutex);
  /* A shallow copy: the block may go away, but what its pointers refer to must stay valid. */
  g_reenter_config = *config;
  g_reenter = 1;
  pthread_mutex_unlock(&g_mutex);
}

void c_host_reentry_results(vell_status* from_state_init,
                            vell_status* from_state_uninit,
                            vell_status* from_log_init,
                            vell_status* from_log_uninit) {
  /* Values can still be -1 after a wait for the running state, which is recorded before the nested
     calls begin. */
  pthread_mutex_lock(&g_mutex);
  *from_state_init = g_state_init;
  *from_state_uninit = g_state_uninit;
  *from_log_init = g_log_init;
  *from_log_uninit = g_log_uninit;
  pthread_mutex_unlock(&g_mutex);
}

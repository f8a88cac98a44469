/* A host of the library written in C: the callbacks a C program gives vell_init (state and log
 * recorders, both thread-safe) and the waits on what they recorded. The records live until the
 * process ends, since log lines still come while the library shuts down at exit. */
#ifndef SDK_SRC_TESTS_C_HOST_H_
#define SDK_SRC_TESTS_C_HOST_H_

#include <stddef.h>

#include <vell/vell.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The block a C host fills: the mode, the arguments, the recorders and c_host_user(). */
vell_config c_host_config(int32_t mode, int32_t argc, char** argv);
/* The user pointer the block carries. */
void* c_host_user(void);

/* Waits until the state callback reported `state` (1) or `limit_ms` passed (0). */
int c_host_wait_state(int32_t state, int limit_ms);
/* How many state callbacks came, and the state and user of the i-th. */
int c_host_state_count(void);
int32_t c_host_state_at(int index, void** user);

/* How many log lines came; copies the first line containing `needle` into `out` (1), or 0. */
int c_host_log_count(void);
int c_host_find_log(const char* needle, char* out, size_t size);
/* Whether any log line ends in a line end. */
int c_host_log_has_line_end(void);

/* From now on the state callback (on state 4) and the log callback (once) call vell_init with
 * `config` and vell_uninit, and record the results (-1 until called). */
void c_host_reenter(const vell_config* config);
void c_host_reentry_results(vell_status* from_state_init,
                            vell_status* from_state_uninit,
                            vell_status* from_log_init,
                            vell_status* from_log_uninit);

#ifdef __cplusplus
}
#endif

#endif /* SDK_SRC_TESTS_C_HOST_H_ */

/* The test host's one scenario: start, wait for state 4, create the window hidden, wait for
 * the devices and the layout, capture every desk by its layout id, collect every document
 * (after a simulator crash, order the missing desks again), stop, and stop the library. Runs
 * on the host's GUI thread in mode 1 (pump turns the host's event loop between waits) and on
 * a plain host thread in the own-thread modes (pump is null). */
#ifndef VELL_TEST_HOST_HOST_SCENARIO_H_
#define VELL_TEST_HOST_HOST_SCENARIO_H_

#include "host_api.h"
#include "host_options.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Optional hook for the mode-1 host: connects a socket of its own to "IP:PORT"; 1 when
 * connected. */
typedef int (*HostTcpProbe)(const char* address);

/* The host's window: fills the parent fields of the window call; saves a screenshot of the
 * host's window to a file (0 on success). Set before RunHostScenario; null: none. */
typedef struct HostWindowHooks {
  void (*fill_window)(vell_window_parameters* parameters);
  int (*screenshot)(const char* path);
} HostWindowHooks;
void SetHostWindowHooks(const HostWindowHooks* hooks);

void RunHostScenario(const HostApi* api, const HostOptions* options, void (*pump)(void),
                     HostTcpProbe tcp_probe);

#ifdef __cplusplus
}
#endif

#endif /* VELL_TEST_HOST_HOST_SCENARIO_H_ */

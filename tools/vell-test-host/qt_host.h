// The mode-1 host: a QApplication on the host's own thread whose event loop drives the library.
#ifndef VELL_TEST_HOST_QT_HOST_H_
#define VELL_TEST_HOST_QT_HOST_H_

#include "host_api.h"
#include "host_options.h"

// Runs the scenario inside the host's event loop and writes the result; returns the exit
// status.
int RunQtHost(const HostApi* api, HostOptions* options);

#endif  // VELL_TEST_HOST_QT_HOST_H_

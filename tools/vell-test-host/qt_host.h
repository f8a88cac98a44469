// The mode-1 host: a QApplication on the host's own thread whose event loop drives the library.
#ifndef VELL_TEST_HOST_QT_HOST_H_
#define VELL_TEST_HOST_QT_HOST_H_

#include "host_api.h"
#include "host_options.h"

class QPixmap;
class QWidget;

// Runs the scenario inside the host's event loop and writes the result; returns the exit
// status.
int RunQtHost(const HostApi* api, HostOptions* options);

// What the X server shows of `top_level` (its own painting where there is no screen).
QPixmap GrabHostWindow(QWidget* top_level);

#endif  // VELL_TEST_HOST_QT_HOST_H_

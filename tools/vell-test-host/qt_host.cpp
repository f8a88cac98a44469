#include "qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include "host_record.h"
#include "host_scenario.h"

namespace {

void PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int ConnectProbe(const char* address) {
  const QString text = QString::fromUtf8(address);
  const int colon = text.lastIndexOf(':');
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(text.left(colon)), text.mid(colon + 1).toUShort());
  const bool connected = socket.waitForConnected(5000);
  if (connected) {
    socket.write("probe\n");
    socket.waitForBytesWritten(2000);
  }
  return connected ? 1 : 0;
}

}  // namespace

int RunQtHost(const HostApi* api, HostOptions* options) {
  // The library reads its options from the application's arguments in this mode.
  QApplication app(options->library_argc, options->library_argv);
  bool scenario_done = false;
  QTimer::singleShot(0, &app, [&] {
    RunHostScenario(api, options, PumpEvents, ConnectProbe);
    scenario_done = true;
    // vell_uninit asks the application to quit; without it, or if that never comes, the
    // guard ends the loop and says so.
    if (options->no_uninit)
      QCoreApplication::quit();
    else
      QTimer::singleShot(10000, &app, [] {
        HostRecordNote("event_loop_ended", "false");
        QCoreApplication::exit(0);
      });
  });
  app.exec();
  if (scenario_done && !options->no_uninit)
    HostRecordNote("event_loop_ended", "true");
  return HostRecordWrite(options->result_path) == 0 ? 0 : 1;
}

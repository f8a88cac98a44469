#include "qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "host_record.h"
#include "host_scenario.h"
#ifdef VELL_TEST_HOST_SHOTS
#include "teacher_shots.h"
#endif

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

// The host's window in the window scenarios: a top-level widget in the host's colour whose
// one frame fills it and receives the library's window.
QWidget* g_top_level = nullptr;
QWidget* g_frame = nullptr;
const char* g_window_kind = nullptr;

void FillQtWindow(vell_window_parameters* parameters) {
  if (std::strcmp(g_window_kind, "widget") == 0 || std::strcmp(g_window_kind, "widget-handle") == 0)
    parameters->parent_widget = static_cast<QObject*>(g_frame);
  if (std::strcmp(g_window_kind, "widget-handle") == 0 || std::strcmp(g_window_kind, "handle") == 0)
    parameters->parent_window = reinterpret_cast<void*>(g_frame->winId());
}

int QtScreenshot(const char* path) {
  return GrabHostWindow(g_top_level).save(QString::fromUtf8(path), "PNG") ? 0 : -1;
}

}  // namespace

QPixmap GrabHostWindow(QWidget* top_level) {
  QScreen* screen = top_level->screen();
  // From the screen where there is one, so what the server shows is what is saved.
  QPixmap shot = screen ? screen->grabWindow(top_level->winId()) : QPixmap();
  if (shot.isNull())
    shot = top_level->grab();
  return shot;
}

int RunQtHost(const HostApi* api, HostOptions* options) {
#ifndef VELL_TEST_HOST_SHOTS
  if (options->shots_dir) {
    std::fprintf(stderr, "vell-test-host: built without QtTest, no --shots\n");
    return 2;
  }
#endif
  // The library reads its options from the application's arguments in this mode.
  QApplication app(options->library_argc, options->library_argv);
  QWidget top_level;
  if (options->window) {
    g_window_kind = options->window;
    g_top_level = &top_level;
    top_level.setAutoFillBackground(true);
    QPalette palette = top_level.palette();
    palette.setColor(QPalette::Window, QColor(0xff, 0x00, 0xff));
    top_level.setPalette(palette);
    top_level.resize(options->x + options->width + 40, options->y + options->height + 40);
    g_frame = new QWidget(&top_level);
    g_frame->setGeometry(top_level.rect());
    top_level.show();
    const HostWindowHooks hooks = {&FillQtWindow, &QtScreenshot};
    SetHostWindowHooks(&hooks);
  }
  bool scenario_done = false;
  QTimer::singleShot(0, &app, [&] {
#ifdef VELL_TEST_HOST_SHOTS
    if (options->shots_dir)
      RunTeacherShots(api, options, g_top_level, g_frame);
    else
#endif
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

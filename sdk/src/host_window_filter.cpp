/*
 * Passes the showing and hiding of the host's top-level window on to the main window through a Qt
 * event filter. Install lets one filter into the process, with g_installed as the gate, and Qt
 * then calls eventFilter for that window's events. The main window is looked up at each event, so
 * it may be created after the filter.
 */
#include "host_window_filter.h"

#include <QEvent>
#include <QWidget>

#include <atomic>

#include "base/logging.h"
#include "view/mainwindow/main_window.h"

namespace vell {
namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_warned{false};

}  // namespace

bool HostWindowFilter::Install(QWidget* host_widget, uintptr_t handle) {
  if (!host_widget) {
    // exchange returns the old value, so only the first caller sees false and logs. g_installed is
    // untouched on this path, so a later call with a real widget can still install.
    if (!g_warned.exchange(true)) {
      LOG(WARNING) << "host window " << handle
                   << " is no widget of this process, the main window does not follow it";
    }
    return false;
  }
  if (g_installed.exchange(true))
    return false;
  QWidget* top_level = host_widget->window();
  top_level->installEventFilter(new HostWindowFilter(top_level));
  return true;
}

bool HostWindowFilter::Installed() {
  return g_installed.load();
}

HostWindowFilter::HostWindowFilter(QWidget* top_level)
    : QObject(top_level), top_level_(top_level) {}

bool HostWindowFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == top_level_) {
    MainWindow* main_window = MainWindow::Instance();
    if (main_window && event->type() == QEvent::Show)
      main_window->show();
    else if (main_window && event->type() == QEvent::Hide)
      main_window->close();
  }
  return false;
}

}  // namespace vell

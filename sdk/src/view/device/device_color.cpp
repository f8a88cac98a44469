/*
 * Keeps one timer and one pair of blink phases for all registered dots, and maps a device's flags
 * to a colour. A tick asks visible dots to repaint, and each dot then calls back into Color from
 * its own paint, which reads the shared phases.
 */
#include "view/device/device_color.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "view/device/color_shinning_view.h"

namespace vell {

namespace {

const int kShades[DeviceColor::kPhases] = {255, 227, 204};

}  // namespace

DeviceColor* DeviceColor::Instance() {
  return LazyInstance<DeviceColor>::Get([] { return new DeviceColor(); });
}

DeviceColor* DeviceColor::InstanceIfExists() {
  return LazyInstance<DeviceColor>::GetIfExists();
}

DeviceColor::DeviceColor() {
  // The clock's timer must run on the application's thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "DeviceColor must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
  timer_.setInterval(kBlinkIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &DeviceColor::OnTimeout);
  timer_.start();
}

DeviceColor::~DeviceColor() {
  timer_.stop();
}

void DeviceColor::Register(ColorShinningView* view) {
  views_.push_back(view);
}

void DeviceColor::Unregister(ColorShinningView* view) {
  const auto it = std::find(views_.begin(), views_.end(), view);
  // A dot that is not in the list is ignored.
  if (it != views_.end())
    views_.erase(it);
}

QColor DeviceColor::Color(const DeviceState& state, bool boot_failed) const {
  if (state.IsAllGood())
    return QColor(0, 255, 0);
  // Tested before the boot mark, so a connected device blinks green even after a failed boot.
  if (state.connected)
    return QColor(0, kShades[green_phase_ % kPhases], 0);
  if (boot_failed)
    return QColor(255, 0, 0);
  return QColor(kShades[red_phase_ % kPhases], 0, 0);
}

void DeviceColor::OnTimeout() {
  // update() only queues a paint, so the dots are drawn after this method returns and show the
  // phases stepped below.
  for (ColorShinningView* view : views_) {
    if (view->isVisible())
      view->update();
  }
  // Wraps 0, 1, 2, 0, so red runs 255, 227, 204 and jumps back to 255.
  red_phase_ = (red_phase_ + 1) % kPhases;
  green_phase_ = (green_phase_ + 1) % kPhases;
}

}  // namespace vell

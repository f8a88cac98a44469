/*
 * Runs the reconnect panel modally through an event loop that lives on Exec's stack. loop_ points
 * at it only while Exec waits, so the one pointer refuses a nested Exec and lets the close signal
 * or the destructor end the wait.
 */
#include "view/device/error_devices_view.h"

#include <QEventLoop>
#include <QMargins>
#include <QPointer>

#include "view/device/internal_devices_view.h"

namespace vell {

ErrorDevicesView::ErrorDevicesView(QWidget* parent) : ZBaseFullScreenWidget(parent, true) {
  setObjectName("errorDevicesView");
  devices_view_ = new internal::DevicesView(this);
  SetContentWidget(devices_view_, QMargins(0, 0, 0, 0), true);
  connect(devices_view_, &internal::DevicesView::CloseBtnClicked, this, [this] {
    if (isVisible())
      hide();
    if (loop_)
      loop_->exit(0);
  });
  // Hidden until Exec.
  hide();
}

ErrorDevicesView::~ErrorDevicesView() {
  // A waiting Exec must not go on waiting for an overlay that is gone.
  if (loop_)
    loop_->exit(-1);
}

int ErrorDevicesView::Exec() {
  if (loop_)
    return -1;
  devices_view_->ArmTimers(internal::DevicesView::DetectDeviceTime());

  QEventLoop loop;
  loop_ = &loop;
  setWindowModality(Qt::ApplicationModal);
  raise();
  show();
  QPointer<ErrorDevicesView> alive(this);
  const int result = loop.exec(QEventLoop::DialogExec);
  // The overlay may have been deleted inside the loop, so members are touched only while the
  // QPointer is still set.
  if (!alive)
    return result;
  devices_view_->StopTimers();
  loop_ = nullptr;
  return result;
}

}  // namespace vell

/*
 * Gives the shared device grid its reconnect wording and turns a state change that leaves every
 * tile working into the same CloseBtnClicked signal as the close button, so an owner handles one
 * signal for both.
 */
#include "view/device/internal_devices_view.h"

#include <QLayout>
#include <QPushButton>

#include "view/device/device_view.h"

namespace vell {
namespace internal {

DevicesView::DevicesView(QWidget* parent) : DevicesViewBase<View>(parent) {
  setObjectName("devicesView");
  setLayout(BuildUi(true));
  setContentsMargins(0, 0, 0, 0);
  // BuildUi(true) has to run first, since close_button_ is null until the button is built.
  connect(close_button_, &QPushButton::released, this, &DevicesView::CloseBtnClicked);
  SetMessage(kWaitingMessage, tr("Detect loss connection with some devices, connecting it now"),
             false);
  SetMessage(kFailedMessage, tr("connect with some devices failed"), false);
}

DevicesView::~DevicesView() = default;

void DevicesView::InitStateMessages(DeviceView* view) {
  const QString connecting = tr("detect device error happened, connecting device now");
  const QString recovering = tr("detect device error happened, trying to recover it");
  view->SetStateMessage({false, false, false}, connecting);
  view->SetStateMessage({true, false, false}, recovering);
  view->SetStateMessage({true, false, true}, recovering);
  view->SetStateMessage({true, true, false}, recovering);
  view->SetStateMessage({true, true, true}, tr("device is recover done now"));
  view->SetStateMessage({false, true, true}, connecting);
}

bool DevicesView::OnDeviceStateChanged(const Device& device, const DeviceState& state) {
  // The base updates the tiles first, so receivers of the signal find them already in the new
  // state.
  const bool all_working = DevicesViewBase<View>::OnDeviceStateChanged(device, state);
  if (all_working)
    emit CloseBtnClicked();
  return all_working;
}

}  // namespace internal
}  // namespace vell

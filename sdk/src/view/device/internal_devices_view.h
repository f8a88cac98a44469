// vell::internal::DevicesView, the panel of the reconnect overlay (vell::ErrorDevicesView): the
// device tiles of the base, with texts for devices that reconnect. It emits CloseBtnClicked on
// its close button and whenever a state change leaves every tile working.
//
//   auto* panel = new vell::internal::DevicesView(overlay);
//   QObject::connect(panel, &vell::internal::DevicesView::CloseBtnClicked, ...);
//
// The parent owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_INTERNAL_DEVICES_VIEW_H_
#define SDK_SRC_VIEW_DEVICE_INTERNAL_DEVICES_VIEW_H_

#include "view/base/view.h"
#include "view/device/devices_view_base.h"

namespace vell {
namespace internal {

class DevicesView : public DevicesViewBase<View> {
  Q_OBJECT

 public:
  explicit DevicesView(QWidget* parent);
  ~DevicesView() override;

  void InitStateMessages(DeviceView* view) override;
  // Emits CloseBtnClicked when every tile works afterwards (also with no tiles).
  bool OnDeviceStateChanged(const Device& device, const DeviceState& state) override;

 signals:
  void CloseBtnClicked();
};

}  // namespace internal
}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_INTERNAL_DEVICES_VIEW_H_

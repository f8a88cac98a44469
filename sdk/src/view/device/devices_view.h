// vell::DevicesView, the device boot dialog: a frameless dialog, dragged by a press anywhere on
// it, with the classroom's devices as a grid of status tiles while they boot. It reports
// DevicesReady each time the tiles change from not all working to all working, and closes on
// its close button.
//
//   auto* dialog = new vell::DevicesView(parent);
//   QObject::connect(dialog, &vell::DevicesView::DevicesReady, ...);
//   dialog->SetDevices(devices);  // "waiting for N devices started"
//   dialog->show();
//
// Its timers get their intervals (the detect time x 1000 ms, and 1000 ms) but nothing starts
// them, so the dialog never times out by itself. Nothing in the library creates one. The parent
// owns it. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_H_
#define SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_H_

#include <vector>

#include "view/base/z_base_dialog.h"
#include "view/device/devices_view_base.h"

class QLabel;
class QResizeEvent;

namespace vell {

class DevicesView : public DevicesViewBase<ZBaseDialog> {
  Q_OBJECT

 public:
  static constexpr char kVersion[] = "0.9.1774";

  explicit DevicesView(QWidget* parent);
  ~DevicesView() override;

  // Always true: the dialog drags from anywhere.
  bool HeaderHitTest(const QPoint& global_point) override;
  // Sets the waiting message for the number of devices, then fills the grid once.
  void SetDevices(const std::vector<Device>& devices) override;
  void InitStateMessages(DeviceView* view) override;
  // Stops the time-out and emits DevicesReady when the tiles have just all come to work.
  bool OnDeviceStateChanged(const Device& device, const DeviceState& state) override;

  bool ready() const { return ready_; }

 signals:
  void DevicesReady();
  // Declared for the dialog's users; never emitted.
  void DevicesNotReady();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool ready_ = false;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_H_

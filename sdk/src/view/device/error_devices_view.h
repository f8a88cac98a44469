// vell::ErrorDevicesView, the reconnect overlay: it covers and dims its parent and shows the
// reconnect panel (vell::internal::DevicesView) while lost devices reconnect. Exec shows it
// modally and waits in a local event loop, with the panel's time-out and countdown armed from
// the detect time, until the panel emits CloseBtnClicked (its close button, or every tile
// working), which hides the overlay.
//
//   auto* overlay = new vell::ErrorDevicesView(main_window);
//   int result = overlay->Exec();  // 0 once closed; -1 when an Exec already runs
//
// Nothing in the library creates one. The parent owns it; deleting it while Exec waits ends
// the wait with -1. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_ERROR_DEVICES_VIEW_H_
#define SDK_SRC_VIEW_DEVICE_ERROR_DEVICES_VIEW_H_

#include "view/base/z_base_full_screen_widget.h"

class QEventLoop;

namespace vell {

namespace internal {
class DevicesView;
}

class ErrorDevicesView : public ZBaseFullScreenWidget {
  Q_OBJECT

 public:
  explicit ErrorDevicesView(QWidget* parent);
  ~ErrorDevicesView() override;

  // Shows the overlay and waits; the loop's result (0 when the panel closed it), or -1 at once
  // when an Exec already waits.
  int Exec();

  internal::DevicesView* devices_view() const { return devices_view_; }
  bool IsWaiting() const { return loop_ != nullptr; }

 private:
  internal::DevicesView* devices_view_ = nullptr;
  QEventLoop* loop_ = nullptr;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_ERROR_DEVICES_VIEW_H_

// vell::DevicesViewBase<Base>, what the device boot dialog and the reconnect panel share: a
// grid of detailed device tiles placed by seat, a status text, a spinning throbber with the
// seconds left while the view waits, and, once the wait times out, a hint for the user, the
// tiles that do not work marked "failed to boot" and a retry button that starts the wait again.
//
//   class DevicesView : public vell::DevicesViewBase<vell::ZBaseDialog> { ... };
//   view->SetDevices(devices);       // the first non-empty list fills the grid, once
//   view->ArmTimers(detect_seconds); // the time-out and the one-second countdown
//
// Every vell::DeviceManager::DeviceStateChanged reaches OnDeviceStateChanged (automatic
// connection), which updates the tiles of that device (by name, seat x and seat y) and tells
// whether every tile works. Subclasses give the tiles' status texts (InitStateMessages) and the
// status messages (SetMessage: key 0 while waiting, key 2 after the time-out).
//
// Base is vell::ZBaseDialog or vell::View; both instances are built in devices_view_base.cpp.
// The parent owns the view. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_BASE_H_
#define SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_BASE_H_

#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <map>
#include <utility>
#include <vector>

#include "view/base/view.h"
#include "view/base/z_base_dialog.h"
#include "view/device/device.h"
#include "view/device/device_state.h"

class QEvent;
class QFrame;
class QGridLayout;
class QHideEvent;
class QLabel;
class QLayout;
class QPushButton;
class QShowEvent;
class QStackedLayout;

namespace vell {

class DeviceView;
class Throbber;

template <typename Base>
class DevicesViewBase : public Base {
 public:
  // Keys of the status messages.
  static constexpr int kWaitingMessage = 0;
  static constexpr int kFailedMessage = 2;

  // The wait in seconds: the application's `detect-device-time`, 90 without an application.
  static int DetectDeviceTime();

  // The arguments go to Base's constructor.
  template <typename... Args>
  explicit DevicesViewBase(Args&&... args)
      : Base(std::forward<Args>(args)...), timeout_timer_(this), countdown_timer_(this) {
    Init();
  }
  ~DevicesViewBase() override;

  // The first call with a non-empty list makes one tile per device, in the given order, at
  // row = seat y and column = seat x; later calls and empty lists do nothing.
  virtual void SetDevices(const std::vector<Device>& devices);
  // Fills a new tile's status texts; nothing here.
  virtual void InitStateMessages(DeviceView* view);
  // The tiles of `device` take `state`; true when every tile works (also with no tiles).
  virtual bool OnDeviceStateChanged(const Device& device, const DeviceState& state);

  // Stores the status message `text` under `key`; with `apply` the status label shows it.
  void SetMessage(int key, const QString& text, bool apply);

  // Starts the time-out (`seconds` x 1000 ms) and the one-second countdown from `seconds`.
  void ArmTimers(int seconds);
  // Stops both timers.
  void StopTimers();

  bool eventFilter(QObject* watched, QEvent* event) override;

  const std::map<DeviceView*, bool>& device_views() const { return device_views_; }
  int countdown() const { return countdown_; }
  QTimer* timeout_timer() { return &timeout_timer_; }
  QTimer* countdown_timer() { return &countdown_timer_; }
  Throbber* throbber() const { return throbber_; }

 protected:
  // Builds the contents (with a close button when asked) and returns the outer layout.
  QLayout* BuildUi(bool with_close);

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  void OnTimeout();
  void OnRetry();
  void OnCountdownTick();

  // The tiles; the value is unused.
  std::map<DeviceView*, bool> device_views_;
  QPushButton* close_button_ = nullptr;
  QGridLayout* devices_grid_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* solution_label_ = nullptr;
  QLabel* time_label_ = nullptr;
  QPushButton* retry_button_ = nullptr;
  QTimer timeout_timer_;
  QTimer countdown_timer_;
  Throbber* throbber_ = nullptr;
  QStackedLayout* status_stack_ = nullptr;
  QFrame* throbber_frame_ = nullptr;
  int countdown_ = 0;
  std::map<int, QString> messages_;

 private:
  // The timers' names and the connection to the device manager.
  void Init();
  // time_label_ shows `seconds` at its size hint.
  void ShowSeconds(int seconds);

  int detect_time_ = 0;  // taken when the contents were built
  QMetaObject::Connection state_connection_;
};

extern template class DevicesViewBase<ZBaseDialog>;
extern template class DevicesViewBase<View>;

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICES_VIEW_BASE_H_

// vell::DeviceView, the status tile of one camera device: the seat number, the device picture,
// a status text chosen by the device's three flags and the blinking status dot in the top-right
// corner. A plain tile (not detailed) holds the dot alone.
//
//   auto* tile = new vell::DeviceView(true, grid_owner);
//   tile->SetStateMessage({true, true, true}, tr("device is working now"));
//   tile->set_device(device);
//   tile->SetDeviceName(tr("device %1:").arg(1));
//   tile->SetState(vell::DeviceManager::Instance()->GetDeviceState(device));
//   tile->MarkBootFailed();  // red bold "failed to boot" until the next SetState
//
// The status label carries the dynamic property "error" for the style sheets. The parent owns
// the tile. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICE_VIEW_H_
#define SDK_SRC_VIEW_DEVICE_DEVICE_VIEW_H_

#include <QFrame>
#include <QString>

#include <map>

#include "view/device/device.h"
#include "view/device/device_state.h"

class QLabel;

namespace vell {

class ColorShinningView;

class DeviceView : public QFrame {
  Q_OBJECT

 public:
  DeviceView(bool detailed, QWidget* parent);
  ~DeviceView() override;

  // The status text shown for `state`, replacing an earlier one.
  void SetStateMessage(const DeviceState& state, const QString& text);
  // The seat number text.
  void SetDeviceName(const QString& text);
  // Shows the flags: their status text (empty when none was set) and the dot's colour.
  void SetState(const DeviceState& state);
  // Detailed tiles only: the status text with the property "error", re-polished.
  void SetStatusText(const QString& text, bool error);
  // All three flags hold.
  bool IsWorking() const;
  // Not working: the red "failed to boot" text and the dot's failed boot mark.
  void MarkBootFailed();
  // Not working: the text and colour of the current flags again, the boot mark cleared.
  void ClearBootFailure();

  // The device shown, written by the tile's owner.
  const Device& device() const { return device_; }
  void set_device(const Device& device) { device_ = device; }
  const DeviceState& state() const { return state_; }
  bool detailed() const { return detailed_; }

  ColorShinningView* color_view() const { return color_view_; }
  QLabel* device_label() const { return device_label_; }
  QLabel* device_name_label() const { return device_name_label_; }
  QLabel* status_label() const { return status_label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Device device_;
  DeviceState state_;
  ColorShinningView* color_view_ = nullptr;
  QLabel* device_label_ = nullptr;
  QLabel* device_name_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  const bool detailed_;
  std::map<DeviceState, QString> state_messages_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICE_VIEW_H_

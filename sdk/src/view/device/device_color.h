// vell::DeviceColor, the one blinking clock of the device status dots and their colour rule.
// Every 200 ms it repaints the dots that are visible and steps both blink shades, so all dots
// blink in step however late they were made.
//
//   QColor colour = vell::DeviceColor::Instance()->Color(state, boot_failed);
//
// Colours: a working device (all three flags) is solid green; a connected device that does not
// work yet blinks green over (0, 255, 0), (0, 227, 0), (0, 204, 0); a device that is not
// connected blinks red over the same shades of red, or is solid red after a failed boot.
//
// Ownership: a lazy singleton (Instance), a QObject on the application's thread, destroyed by
// the at-exit manager; it lives from the first dot on and keeps ticking with no dot shown.
// The dots register and unregister themselves. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICE_COLOR_H_
#define SDK_SRC_VIEW_DEVICE_DEVICE_COLOR_H_

#include <QColor>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "view/device/device_state.h"

namespace vell {

template <typename T>
class LazyInstance;

class ColorShinningView;

class DeviceColor : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBlinkIntervalMs = 200;
  static constexpr uint64_t kPhases = 3;

  static DeviceColor* Instance();
  static DeviceColor* InstanceIfExists();

  DeviceColor(const DeviceColor&) = delete;
  DeviceColor& operator=(const DeviceColor&) = delete;

  // Appends the dot to the dots the clock repaints.
  void Register(ColorShinningView* view);
  // Removes the first occurrence of the dot.
  void Unregister(ColorShinningView* view);

  // The colour rule at the current blink phase.
  QColor Color(const DeviceState& state, bool boot_failed) const;

  const std::vector<ColorShinningView*>& views() const { return views_; }
  uint64_t red_phase() const { return red_phase_; }
  uint64_t green_phase() const { return green_phase_; }
  const QTimer& timer() const { return timer_; }

 private:
  friend class LazyInstance<DeviceColor>;

  DeviceColor();
  ~DeviceColor() override;

  // One tick: repaints the visible dots, then steps both phases.
  void OnTimeout();

  QTimer timer_;
  std::vector<ColorShinningView*> views_;
  uint64_t red_phase_ = 0;
  uint64_t green_phase_ = 0;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICE_COLOR_H_

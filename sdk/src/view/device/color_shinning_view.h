// vell::ColorShinningView, the round status dot of a device tile: a filled circle in the colour
// vell::DeviceColor gives for the tile's flags and boot mark, as large as the dot's smaller
// side, centred, over the style sheet's background.
//
//   auto* dot = new vell::ColorShinningView(tile);  // registers with DeviceColor
//   dot->SetState(state);                           // repaints; all good clears the boot mark
//   dot->SetBootMark(vell::ColorShinningView::kBootFailed);
//
// The parent owns it; it unregisters itself when destroyed. Qt main thread only.
#ifndef SDK_SRC_VIEW_DEVICE_COLOR_SHINNING_VIEW_H_
#define SDK_SRC_VIEW_DEVICE_COLOR_SHINNING_VIEW_H_

#include "view/base/view.h"
#include "view/device/device_state.h"

namespace vell {

class ColorShinningView : public View {
 public:
  // Values of the boot mark.
  static constexpr int kBootUnknown = -1;  // at start, and after a cleared failure
  static constexpr int kBootDone = 0;      // all three flags held once
  static constexpr int kBootFailed = 1;    // the boot timed out

  explicit ColorShinningView(QWidget* parent = nullptr);
  ~ColorShinningView() override;

  // Takes the flags and repaints; when all three hold, the boot mark becomes kBootDone.
  void SetState(const DeviceState& state);
  const DeviceState& state() const { return state_; }

  // Sets the boot mark and repaints.
  void SetBootMark(int boot_mark);
  int boot_mark() const { return boot_mark_; }

  // The colour the dot paints now.
  QColor CurrentColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DeviceState state_;
  int boot_mark_ = kBootUnknown;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_COLOR_SHINNING_VIEW_H_

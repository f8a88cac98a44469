// The library's one store of user-interface settings: the colour, spacings and margins of the
// classroom overview, the sizes asked of the device service, the eco-mode idle time and the
// device mode the library works in (with the mode it asked for at its latest connection).
//
//   pilot::DeviceMode mode = vell::UIConfig::Instance()->GetDeviceMode();
//   connect(vell::UIConfig::Instance(), &vell::UIConfig::DeviceModeChanged, ...);
//
// A lazy singleton, created on the Qt main thread during start-up and destroyed by the at-exit
// run; teardown code uses InstanceIfExists(). Every call may come from any thread: the settings
// lock guards every field but the preferred device mode, which has a lock of its own (when both
// are taken, the settings lock first). DeviceModeChanged is emitted on the thread that called
// SetDeviceMode, after the lock is released, so a receiver may read the settings.
#ifndef SDK_SRC_VIEW_BASE_UI_CONFIG_H_
#define SDK_SRC_VIEW_BASE_UI_CONFIG_H_

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <mutex>

#include "pilot_types.h"

namespace vell {

class UIConfig : public QObject {
  Q_OBJECT

 public:
  static UIConfig* Instance();
  static UIConfig* InstanceIfExists();

  ~UIConfig() override;

  // The current mode; when it is still unknown (-1), the preferred mode, else 1 (folder),
  // which is then stored as the current mode without a signal.
  pilot::DeviceMode GetDeviceMode();
  // Stores `mode` and emits DeviceModeChanged when it differs from the current one. No range
  // check: callers decide what they pass.
  void SetDeviceMode(pilot::DeviceMode mode);

  pilot::DeviceMode GetPreferredDeviceMode();
  void SetPreferredDeviceMode(pilot::DeviceMode mode);

  // The background colour as 0x00BBGGRR (alpha dropped).
  uint32_t GetBackgroundColorRef();
  QColor GetBackgroundColor();
  void SetBackgroundColor(const QColor& color);

  int GetRowSpacing();
  int GetColumnSpacing();
  // An item tile toggles its selection when pressed.
  bool IsItemSelectionByClick();
  void SetItemSelectionByClick(bool enabled);
  // Live video in an item tile is fitted to the tile, keeping its aspect ratio.
  bool IsFitLiveVideoToTile();
  void SetFitLiveVideoToTile(bool enabled);
  // Whether item tiles draw the outlines of their sub-items: never.
  bool IsDrawSubItemOutline() const { return false; }

  // Margins of the classroom overview (left, top, right, bottom), in pixels.
  QMargins GetMargins();
  void SetMargins(const QMargins& margins);

  // Width and height asked of the device service in every layout request.
  QSize GetSize();
  // Minimum object size of the fused folder image.
  QSize GetMinimumObjectSize();

  // Eco-mode idle time in 100-nanosecond ticks.
  int64_t GetEcoIdleTime();
  void SetEcoIdleTime(int64_t ticks);

 signals:
  void DeviceModeChanged(pilot::DeviceMode new_device_mode);

 private:
  UIConfig();

  std::mutex mutex_;  // the settings lock
  QColor background_color_{27, 48, 95, 255};
  int row_spacing_ = 8;
  int column_spacing_ = 8;
  bool item_selection_by_click_ = true;
  bool fit_live_video_to_tile_ = true;
  pilot::DeviceMode device_mode_ = pilot::kDeviceModeUnknown;
  QSize size_{800, 400};
  QSize minimum_object_size_{120, 85};
  QMargins margins_{15, 15, 15, 15};
  int64_t eco_idle_time_ = 0;

  std::mutex preferred_mutex_;  // guards preferred_device_mode_ only
  pilot::DeviceMode preferred_device_mode_ = pilot::kDeviceModeUnknown;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_UI_CONFIG_H_

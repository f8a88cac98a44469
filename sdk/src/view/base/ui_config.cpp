/*
 * Settings are kept behind mutexes and handed out as copies, so a caller never holds a reference
 * into the store. Only a change of the current device mode is signalled; the other setters store
 * silently, and their callers must refresh whatever depends on the value.
 */
#include "view/base/ui_config.h"

#include <QCoreApplication>
#include <QThread>

#include "app_base/color_ref.h"
#include "base/lazy_instance.h"
#include "base/logging.h"

namespace vell {

UIConfig* UIConfig::Instance() {
  return LazyInstance<UIConfig>::Get([] { return new UIConfig(); });
}

UIConfig* UIConfig::InstanceIfExists() {
  return LazyInstance<UIConfig>::GetIfExists();
}

// Without an application object the thread check is skipped, and the object stays on the thread
// that created it.
UIConfig::UIConfig() {
  // Queued receivers of DeviceModeChanged need the object on the application's thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    CHECK(QThread::currentThread() == app->thread()) << "UIConfig created off the main thread";
    if (QThread::currentThread() != app->thread())
      moveToThread(app->thread());
  }
}

UIConfig::~UIConfig() = default;

// The first call settles an unknown mode for good: once folder has been stored, a later
// SetPreferredDeviceMode no longer changes the result.
pilot::DeviceMode UIConfig::GetDeviceMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (device_mode_ != pilot::kDeviceModeUnknown)
    return device_mode_;
  std::lock_guard<std::mutex> preferred_lock(preferred_mutex_);
  device_mode_ = preferred_device_mode_ != pilot::kDeviceModeUnknown ? preferred_device_mode_
                                                                     : pilot::kDeviceModeFolder;
  return device_mode_;
}

// Comparing and storing under one lock means two threads setting the same new mode emit one
// signal. The inner scope ends before the emit because the mutex is not recursive: a directly
// connected receiver calling GetDeviceMode would otherwise deadlock.
void UIConfig::SetDeviceMode(pilot::DeviceMode mode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_mode_ == mode)
      return;
    device_mode_ = mode;
  }
  emit DeviceModeChanged(mode);
}

pilot::DeviceMode UIConfig::GetPreferredDeviceMode() {
  std::lock_guard<std::mutex> lock(preferred_mutex_);
  return preferred_device_mode_;
}

void UIConfig::SetPreferredDeviceMode(pilot::DeviceMode mode) {
  std::lock_guard<std::mutex> lock(preferred_mutex_);
  preferred_device_mode_ = mode;
}

// The default colour (27, 48, 95) gives 0x005F301B, with red in the lowest byte.
uint32_t UIConfig::GetBackgroundColorRef() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(vell_app::ToColorRef(background_color_));
}

QColor UIConfig::GetBackgroundColor() {
  std::lock_guard<std::mutex> lock(mutex_);
  return background_color_;
}

void UIConfig::SetBackgroundColor(const QColor& color) {
  std::lock_guard<std::mutex> lock(mutex_);
  background_color_ = color;
}

int UIConfig::GetRowSpacing() {
  std::lock_guard<std::mutex> lock(mutex_);
  return row_spacing_;
}

int UIConfig::GetColumnSpacing() {
  std::lock_guard<std::mutex> lock(mutex_);
  return column_spacing_;
}

bool UIConfig::IsItemSelectionByClick() {
  std::lock_guard<std::mutex> lock(mutex_);
  return item_selection_by_click_;
}

void UIConfig::SetItemSelectionByClick(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  item_selection_by_click_ = enabled;
}

bool UIConfig::IsFitLiveVideoToTile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fit_live_video_to_tile_;
}

void UIConfig::SetFitLiveVideoToTile(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  fit_live_video_to_tile_ = enabled;
}

// All four margins are copied under the lock, so a reader never sees a mix of old and new values.
QMargins UIConfig::GetMargins() {
  std::lock_guard<std::mutex> lock(mutex_);
  return margins_;
}

void UIConfig::SetMargins(const QMargins& margins) {
  std::lock_guard<std::mutex> lock(mutex_);
  margins_ = margins;
}

QSize UIConfig::GetSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

QSize UIConfig::GetMinimumObjectSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return minimum_object_size_;
}

int64_t UIConfig::GetEcoIdleTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return eco_idle_time_;
}

// One second is 10,000,000 ticks, so five minutes make 3,000,000,000, already more than a signed
// 32-bit integer holds.
void UIConfig::SetEcoIdleTime(int64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  eco_idle_time_ = ticks;
}

}  // namespace vell

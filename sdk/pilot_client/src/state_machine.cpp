/*
 * Holds the latest layout replies, the device mode and a table of stage values, all written by
 * callbacks and setters and read through getters. Layout replies are stored directly under
 * layout_mutex_, while service, layout-change and frame events go through SetStage, which takes
 * stage_mutex_. No method takes both mutexes, so there is no lock order to keep.
 */
#include "state_machine.h"

#include "ipc/lazy_singleton.h"

namespace pilot {

namespace {

// Makes the process-wide instance; the constructor is not public.
class StateMachineInstance : public StateMachine {};

}  // namespace

StateMachine* StateMachine::Instance() {
  static SingletonSlot slot{0};
  return GetLazySingleton<StateMachine>(&slot, [] { return new StateMachineInstance(); });
}

// Creates keys 0 to 4, including 3, which has no enum name. The key set is fixed from here on:
// SetStage and ResetStages write only to entries that already exist.
StateMachine::StateMachine() {
  for (int32_t key = STAGE_SERVICE; key <= STAGE_ECO; ++key)
    stages_[key] = 0;
}

pilot_types_v2::LayoutResult StateMachine::GetDeskLayoutResult() {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return desk_layout_;
}

pilot_types_v2::LayoutResult StateMachine::GetFolderLayoutResult() {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return folder_layout_;
}

int32_t StateMachine::GetLoginDeviceMode() {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return device_mode_;
}

void StateMachine::SetLoginDeviceMode(int32_t mode) {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  device_mode_ = mode;
}

// Looks up with find, because operator[] would insert an unknown key and SetStage would then
// accept it.
int32_t StateMachine::GetStage(int32_t key) {
  std::lock_guard<std::mutex> lock(stage_mutex_);
  auto it = stages_.find(key);
  return it == stages_.end() ? 0 : it->second;
}

bool StateMachine::SetStage(int32_t key, int32_t value) {
  std::lock_guard<std::mutex> lock(stage_mutex_);
  auto it = stages_.find(key);
  if (it == stages_.end())
    return false;
  it->second = value;
  return true;
}

// One lock covers the whole list, so no GetStage or SetStage can run between two of the resets. A
// duplicate key is simply zeroed twice.
void StateMachine::ResetStages(const std::vector<int32_t>& keys) {
  std::lock_guard<std::mutex> lock(stage_mutex_);
  for (int32_t key : keys) {
    auto it = stages_.find(key);
    if (it != stages_.end())
      it->second = 0;
  }
}

void StateMachine::OnGetDeskLayout(const pilot_types_v2::LayoutResult& result,
                                   const pilot_types_v2::GetDeskLayoutRequest& /*request*/) {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  if (!(result == desk_layout_))
    desk_layout_ = result;
}

void StateMachine::OnGetFolderLayout(const pilot_types_v2::LayoutResult& result,
                                     const pilot_types_v2::GetFolderLayoutRequest& /*request*/) {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  if (!(result == folder_layout_))
    folder_layout_ = result;
}

void StateMachine::OnServiceStarted() {
  SetStage(STAGE_SERVICE, 1);
}

void StateMachine::OnServiceStopped() {
  SetStage(STAGE_SERVICE, 2);
}

// Records only that a change arrived; the value stays 1 until SetStage or ResetStages overwrites
// it.
void StateMachine::OnLayoutChanged(const Layout* /*layout*/) {
  SetStage(STAGE_LAYOUT, 1);
}

void StateMachine::OnVideoFrame(const IpcFrame* frame) {
  SetStage(STAGE_FRAME, frame ? 1 : 0);
}

}  // namespace pilot

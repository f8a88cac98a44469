// pilot::StateMachine, the process-wide state of the device service client: the last desk
// and folder layout replies of the service, the device mode of the session, and the stage
// values that the eco monitor and the video-frame reader consult. It learns most of this as
// an observer of every connection and of the event hub.
//
//   pilot::StateMachine* state = pilot::StateMachine::Instance();
//   state->SetLoginDeviceMode(reply.device_mode);
//   if (state->GetStage(pilot::STAGE_ECO) == 1) DropFrame();
//
// Created on first use and never destroyed. Any thread may call anything: the layout replies
// and the device mode share one mutex, the stages have another, and the two are never held
// together; every result is a copy.
#ifndef SDK_PILOT_CLIENT_SRC_STATE_MACHINE_H_
#define SDK_PILOT_CLIENT_SRC_STATE_MACHINE_H_

#include <pilot_types_v2_types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "client/ZClient.h"
#include "notify_center.h"

namespace pilot {

// Stage keys. Key 3 is reserved: settable, but nothing reads it.
enum StateStage : int32_t {
  // 0 not yet known, 1 service started, 2 service stopped.
  STAGE_SERVICE = 0,
  // 1 once a layout change was delivered; the eco monitor resets it on entering eco mode.
  STAGE_LAYOUT = 1,
  // 1 once a video frame was delivered (0 after a null frame); reset like STAGE_LAYOUT.
  STAGE_FRAME = 2,
  // 0 never in eco mode, 1 eco mode entered, 2 eco mode left; set by the eco monitor.
  STAGE_ECO = 4,
};

class StateMachine : public ZClient::Observer, public ZNotifyCenter::Observer {
 public:
  static StateMachine* Instance();

  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  // Default replies (status 0, no items) until a layout call succeeds.
  pilot_types_v2::LayoutResult GetDeskLayoutResult();
  pilot_types_v2::LayoutResult GetFolderLayoutResult();

  // A pilot::DeviceMode value; kDeviceModeUnknown (-1) before the first set.
  int32_t GetLoginDeviceMode();
  void SetLoginDeviceMode(int32_t mode);

  // 0 for a key outside STAGE_SERVICE to STAGE_ECO.
  int32_t GetStage(int32_t key);
  // False, changing nothing, for a key outside STAGE_SERVICE to STAGE_ECO.
  bool SetStage(int32_t key, int32_t value);
  // Sets every listed key to 0; unknown keys are ignored.
  void ResetStages(const std::vector<int32_t>& keys);

  // ZClient::Observer: a reply replaces the stored one only when it differs.
  void OnGetDeskLayout(const pilot_types_v2::LayoutResult& result,
                       const pilot_types_v2::GetDeskLayoutRequest& request) override;
  void OnGetFolderLayout(const pilot_types_v2::LayoutResult& result,
                         const pilot_types_v2::GetFolderLayoutRequest& request) override;

  // ZNotifyCenter::Observer.
  void OnServiceStarted() override;
  void OnServiceStopped() override;
  void OnLayoutChanged(const Layout* layout) override;
  void OnVideoFrame(const IpcFrame* frame) override;

 protected:
  StateMachine();
  ~StateMachine() = default;

 private:
  pilot_types_v2::LayoutResult desk_layout_;
  pilot_types_v2::LayoutResult folder_layout_;
  int32_t device_mode_ = kDeviceModeUnknown;
  std::mutex layout_mutex_;
  std::map<int32_t, int32_t> stages_;
  std::mutex stage_mutex_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_STATE_MACHINE_H_

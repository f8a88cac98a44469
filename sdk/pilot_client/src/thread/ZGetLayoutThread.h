// pilot::ZGetLayoutThread, the layout poll (kind 4): every 100 ms it asks the command
// connection for the desk or folder layout with the request the facade stored last, compares
// the reply with the layout it holds, keeps it and reports it through the event hub when it
// changed. Nothing is asked before the first request is stored.
//
//   auto thread = std::make_shared<pilot::ZGetLayoutThread>(control_id, command_connection);
//   thread->Start();
//   thread->SetDeskRequest(pilot::ToDeskLayoutRequest(param));
//   thread->WaitSignal(wait_ms);        // up once the first comparison has run
//   pilot_types_v2::LayoutResult layout;
//   if (thread->GetLastLayout(&layout)) ...
//   thread->ChangeDeviceMode(pilot::kDeviceModeFolder);  // back to "no request, no layout"
//
// Owned by std::shared_ptr (the registry, the facade). The worker runs DoWork; any other
// thread may store requests, read the layout and wait for the signal. ChangeDeviceMode is
// called by one thread at a time, never from the worker (for instance from a layout handler):
// there it would wait its full time-out.
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZGETLAYOUTTHREAD_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZGETLAYOUTTHREAD_H_

#include <pilot_types_v2_types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pilot_types.h"
#include "thread/ZThreadBase.h"

namespace pilot {

// Equal type, equal points in order, equal angle, centre and size. A NaN equals nothing, so
// a geometry holding one always differs.
bool IsGeometryEqual(const pilot_types_v2::Geometry& a, const pilot_types_v2::Geometry& b);

// Whether `next` differs from `held` in what the layout poll reports: the canvas size, the
// number of items, an item id that `held` lacks, an item's geometry or sub-item count, or the
// geometry of a sub-item found by id. Items are matched by id, so their order does not count;
// neither do their data, type, device id, grid or the reply's status. A size change and a new
// id are logged at INFO.
bool IsLayoutChanged(const pilot_types_v2::LayoutResult& next,
                     const pilot_types_v2::LayoutResult& held);

class ZGetLayoutThread : public ZThreadBase {
 public:
  static constexpr int32_t kDefaultInterval = 100;
  // How long ChangeDeviceMode waits for the worker's acknowledgement.
  static constexpr int32_t kModeChangeTimeoutMs = 2000;

  // The device mode starts as the client state's login device mode.
  ZGetLayoutThread(const std::string& name,
                   std::shared_ptr<ZClient> client,
                   int32_t mode = kThreadModeFree,
                   int32_t interval = kDefaultInterval);
  ~ZGetLayoutThread() override;

  // Also releases a ChangeDeviceMode that waits, since no step will acknowledge it.
  void Stop() override;

  // Stores the request for the desk modes (0, 2), or for the folder mode (1), and lets the
  // polling begin.
  void SetDeskRequest(const pilot_types_v2::GetDeskLayoutRequest& request);
  void SetFolderRequest(const pilot_types_v2::GetFolderLayoutRequest& request);

  // Copies the held layout; false when `out` is null or no layout is held for the current
  // device mode. In eco mode the held layout is empty.
  bool GetLastLayout(pilot_types_v2::LayoutResult* out);

  // Switches to `mode` and returns once no poll step of the old mode is in flight (at most
  // kModeChangeTimeoutMs; a WARNING then). Afterwards no request and no layout are held; the
  // layout itself is kept, so the first reply of the new mode is compared with it.
  void ChangeDeviceMode(DeviceMode mode);

  DeviceMode device_mode() const { return static_cast<DeviceMode>(device_mode_.load()); }

 protected:
  // One poll step.
  void DoWork() override;

 private:
  // Acknowledges a mode change that waits.
  void AcknowledgeModeChange();

  // Guards last_layout_, the two requests, first_done_, eco_emptied_ and mode_generation_.
  std::mutex layout_mutex_;
  pilot_types_v2::LayoutResult last_layout_;
  pilot_types_v2::GetDeskLayoutRequest desk_request_;
  pilot_types_v2::GetFolderLayoutRequest folder_request_;
  std::atomic<bool> has_layout_{false};
  std::atomic<bool> has_request_{false};
  bool first_done_ = false;
  // Eco mode emptied the held layout: the next reply counts as changed, so the end of eco
  // mode is reported even when the real layout is empty too.
  bool eco_emptied_ = false;
  std::atomic<int32_t> device_mode_;
  // Counts device mode changes; a poll step keeps its reply only when it is unchanged since
  // the step began.
  uint64_t mode_generation_ = 0;

  // The mode-change handshake.
  std::mutex handshake_mutex_;
  std::condition_variable handshake_cv_;
  bool reset_requested_ = false;
  bool reset_acknowledged_ = false;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZGETLAYOUTTHREAD_H_

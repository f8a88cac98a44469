// vell::DeviceState, the three flags the classroom model keeps per device: connected (the
// service's Wi-Fi flag; the service's own connected flag is not used), document camera valid
// and view-finder camera valid.
//
//   vell::DeviceState state = vell::DeviceState::FromPilot(service_state);
//   if (!state.IsAllGood()) LOG(INFO) << state;
//   // "connected: true doc-camera-valid: false vf-camera-valid: true"
//
// Ordered lexicographically by (connected, document camera, view finder), false before true,
// so that it can key a map. A plain value: copy it freely, any thread. All false by default.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICE_STATE_H_
#define SDK_SRC_VIEW_DEVICE_DEVICE_STATE_H_

#include <ostream>
#include <string>

#include "pilot_types.h"

namespace vell {

struct DeviceState {
  // connected := wifi_is_valid, document camera := doc_cam_is_valid, view finder :=
  // vf_cam_is_valid.
  static DeviceState FromPilot(const pilot::DeviceState& state);

  // All three flags set.
  bool IsAllGood() const { return connected && doc_camera_valid && vf_camera_valid; }

  std::string ToString() const;

  bool connected = false;
  bool doc_camera_valid = false;
  bool vf_camera_valid = false;
};

bool operator==(const DeviceState& a, const DeviceState& b);
bool operator!=(const DeviceState& a, const DeviceState& b);
bool operator<(const DeviceState& a, const DeviceState& b);

std::ostream& operator<<(std::ostream& out, const DeviceState& state);

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICE_STATE_H_

/*
 * Converts the service's state record into a three-flag value and gives it comparison and text
 * output. DeviceView keys its status texts by this ordering, so a new flag has to be added to the
 * conversion, both comparisons and the output together.
 */
#include "view/device/device_state.h"

#include <sstream>
#include <tuple>

namespace vell {

DeviceState DeviceState::FromPilot(const pilot::DeviceState& state) {
  DeviceState result;
  result.connected = state.wifi_is_valid;
  result.doc_camera_valid = state.doc_cam_is_valid;
  result.vf_camera_valid = state.vf_cam_is_valid;
  return result;
}

std::string DeviceState::ToString() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

bool operator==(const DeviceState& a, const DeviceState& b) {
  return a.connected == b.connected && a.doc_camera_valid == b.doc_camera_valid &&
         a.vf_camera_valid == b.vf_camera_valid;
}

bool operator!=(const DeviceState& a, const DeviceState& b) {
  return !(a == b);
}

// The first differing flag decides: {true, false, true} sorts before {true, true, false}.
bool operator<(const DeviceState& a, const DeviceState& b) {
  return std::tie(a.connected, a.doc_camera_valid, a.vf_camera_valid) <
         std::tie(b.connected, b.doc_camera_valid, b.vf_camera_valid);
}

std::ostream& operator<<(std::ostream& out, const DeviceState& state) {
  // Spelling the words out avoids std::boolalpha, which would stay set on the caller's stream.
  const auto text = [](bool flag) { return flag ? "true" : "false"; };
  return out << "connected: " << text(state.connected)
             << " doc-camera-valid: " << text(state.doc_camera_valid)
             << " vf-camera-valid: " << text(state.vf_camera_valid);
}

}  // namespace vell

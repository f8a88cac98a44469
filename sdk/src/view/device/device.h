// vell::Device, one camera device as the classroom model knows it: the seat it sits at and
// what the device service says about it.
//
//   vell::Device device = vell::Device::FromPilot(service_device, vell::Device::kListNumber);
//   LOG(INFO) << "detected device " << device;  // "127.0.0.4:2816@[2, 0]"
//
// A device is known by its name (its IP address), seat column x and seat row y: equality and
// order use those three only (the name byte-wise, then x, then y). The number tells where the
// record came from (a device list or a state change) and is only printed; the device id, type
// and serial are carried along. A plain value: copy it freely, any thread.
#ifndef SDK_SRC_VIEW_DEVICE_DEVICE_H_
#define SDK_SRC_VIEW_DEVICE_DEVICE_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "pilot_types.h"

namespace vell {

struct Device {
  // The number of a record made from a device list, and from a state change.
  static constexpr uint16_t kListNumber = 2816;
  static constexpr uint16_t kStateNumber = 0;

  // name := ip, x := col, y := row, device id := id, type, serial; with the given number.
  static Device FromPilot(const pilot::Device& device, uint16_t number);

  // "name:number@[x, y]".
  std::string ToString() const;

  std::string name;
  uint16_t number = 0;
  int x = 0;
  int y = 0;
  std::string device_id;
  int type = 0;
  std::string serial;
};

bool operator==(const Device& a, const Device& b);
bool operator!=(const Device& a, const Device& b);
bool operator<(const Device& a, const Device& b);

std::ostream& operator<<(std::ostream& out, const Device& device);

}  // namespace vell

#endif  // SDK_SRC_VIEW_DEVICE_DEVICE_H_

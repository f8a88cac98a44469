/*
 * Turns a device service record into the model's plain value and gives that value its comparisons
 * and text form.
 */
#include "view/device/device.h"

#include <sstream>
#include <tuple>

namespace vell {

Device Device::FromPilot(const pilot::Device& device, uint16_t number) {
  Device result;
  // The address becomes part of the identity, so a device that returns under another address
  // compares as a different one.
  result.name = device.ip;
  result.number = number;
  result.x = device.col;
  result.y = device.row;
  result.device_id = device.id;
  result.type = device.type;
  result.serial = device.serial;
  return result;
}

std::string Device::ToString() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

bool operator==(const Device& a, const Device& b) {
  // Records numbered 2816 and 0 for the same name and seat are equal.
  return a.name == b.name && a.x == b.x && a.y == b.y;
}

bool operator!=(const Device& a, const Device& b) {
  return !(a == b);
}

// Uses the same fields as equality, so two devices where neither is less are equal.
bool operator<(const Device& a, const Device& b) {
  // std::string compares its characters as unsigned bytes.
  return std::tie(a.name, a.x, a.y) < std::tie(b.name, b.x, b.y);
}

std::ostream& operator<<(std::ostream& out, const Device& device) {
  return out << device.name << ':' << static_cast<unsigned>(device.number) << "@[" << device.x
             << ", " << device.y << ']';
}

}  // namespace vell

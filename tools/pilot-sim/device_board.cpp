/*
 * Keeps the list of simulated devices, built from the classroom's desks and then edited under one
 * mutex. Add, Remove, Reset and Clear raise the version along with the list, so a reader that
 * remembers the last version can tell that the list moved on. Flag changes leave the version
 * alone.
 */
#include "device_board.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace pilot_sim {

DeviceBoard::DeviceBoard(std::vector<DeskDevice> desks) : desks_(std::move(desks)) {
  devices_ = DeskRecords();
}

std::vector<DeviceRecord> DeviceBoard::Devices(uint64_t* version) const {
  // The list and its version are read under one lock, so the number belongs to exactly the devices
  // returned.
  std::lock_guard<std::mutex> lock(mutex_);
  *version = version_;
  return devices_;
}

bool DeviceBoard::Add(const DeviceRecord& device, std::string* error) {
  if (device.id.empty() || device.ip.empty()) {
    *error = "a device needs an id and an ip";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (devices_.size() >= kMaxDevices) {
    *error = "at most " + std::to_string(kMaxDevices) + " devices";
    return false;
  }
  // Ids stay unique, which lets Remove stop at its first match.
  for (const DeviceRecord& existing : devices_) {
    if (existing.id == device.id) {
      *error = "a device " + device.id + " exists already";
      return false;
    }
  }
  devices_.push_back(device);
  ++version_;
  return true;
}

bool DeviceBoard::Remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&id](const DeviceRecord& device) { return device.id == id; });
  if (found == devices_.end())
    return false;
  devices_.erase(found);
  ++version_;
  return true;
}

bool DeviceBoard::SetState(const std::string& id,
                           int32_t wifi_is_valid,
                           int32_t doc_cam_is_valid,
                           int32_t vf_cam_is_valid,
                           int32_t connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  for (DeviceRecord& device : devices_) {
    if (id != "*" && device.id != id)
      continue;
    device.wifi_is_valid = wifi_is_valid;
    device.doc_cam_is_valid = doc_cam_is_valid;
    device.vf_cam_is_valid = vf_cam_is_valid;
    device.connected = connected;
    found = true;
  }
  // "*" succeeds even on an empty board; a single id must match a device.
  return found || (id == "*");
}

void DeviceBoard::Reset() {
  // Built before locking: desks_ is const, so reading it needs no mutex.
  std::vector<DeviceRecord> devices = DeskRecords();
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = std::move(devices);
  // Raised even if the list comes out the same as before.
  ++version_;
}

void DeviceBoard::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.clear();
  ++version_;
}

std::vector<DeviceRecord> DeviceBoard::DeskRecords() const {
  std::vector<DeviceRecord> records;
  int seat = 0;
  for (const DeskDevice& desk : desks_) {
    DeviceRecord record;
    record.ip = desk.ip;
    record.col = desk.column;
    record.row = desk.row;
    record.id = desk.id;
    char serial[16];
    // Serials follow desk order from 1, so the first desk gets SN000001 and a Reset gives the same
    // ones again.
    std::snprintf(serial, sizeof(serial), "SN%06d", ++seat);
    record.serial = serial;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace pilot_sim

// The camera devices the notify channel reports and the state of each: seeded from the
// classroom's desks (same ids and ips as the layout items), edited at run time by the
// control commands. The list carries a version that changes whenever devices come or go,
// so every notify session knows when to send the list again. Thread-safe.
#ifndef TOOLS_PILOT_SIM_DEVICE_BOARD_H_
#define TOOLS_PILOT_SIM_DEVICE_BOARD_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "classroom.h"

namespace pilot_sim {

// One device with its state; a flag counts as true for the client only when it is 1.
struct DeviceRecord {
  std::string ip;
  int32_t col = 0;
  int32_t row = 0;
  std::string id;
  int32_t type = 1;
  std::string serial;
  int32_t wifi_is_valid = 1;
  int32_t doc_cam_is_valid = 1;
  int32_t vf_cam_is_valid = 1;
  int32_t connected = 1;
};

class DeviceBoard {
 public:
  static constexpr size_t kMaxDevices = 256;

  explicit DeviceBoard(std::vector<DeskDevice> desks);
  DeviceBoard(const DeviceBoard&) = delete;
  DeviceBoard& operator=(const DeviceBoard&) = delete;

  // The devices in order; `version` receives the list's version.
  std::vector<DeviceRecord> Devices(uint64_t* version) const;

  // False with a reason for a duplicate id, an empty id or ip, or a full board.
  bool Add(const DeviceRecord& device, std::string* error);
  bool Remove(const std::string& id);
  // The four flags of one device, or of every device for id "*". False for an unknown id.
  bool SetState(const std::string& id,
                int32_t wifi_is_valid,
                int32_t doc_cam_is_valid,
                int32_t vf_cam_is_valid,
                int32_t connected);
  // Back to the desks' devices with every flag 1, or no device at all.
  void Reset();
  void Clear();

 private:
  std::vector<DeviceRecord> DeskRecords() const;

  const std::vector<DeskDevice> desks_;
  mutable std::mutex mutex_;
  std::vector<DeviceRecord> devices_;
  uint64_t version_ = 1;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_DEVICE_BOARD_H_

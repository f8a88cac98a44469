// The messages the simulator writes on the notify channel (tag 0, the first payload item
// an int32 NotifyMessageType): device lists, device states, connect notes, and the broken
// forms the fault commands ask for (a record cut short, a string length that lies, a
// payload size over the client's limit). Stateless functions.
//
// Device list (MESSAGE_DEVICE_ENUM): count, then per device ip, col, row, id, type, serial.
// Device states (MESSAGE_DEVICE_NOTIFY): count, then per device ip, col, row, wifi, doc,
// vf, connected, id, type, serial.
#ifndef TOOLS_PILOT_SIM_NOTIFY_MESSAGES_H_
#define TOOLS_PILOT_SIM_NOTIFY_MESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "device_board.h"

namespace pilot_sim {

enum class DeviceItem { kIp, kCol, kRow, kWifi, kDocCam, kVfCam, kConnected, kId, kType, kSerial };

// How a list or state message departs from the well-formed one.
struct RecordShape {
  // The payload ends right before `cut_item` of record `cut_record` (1-based); 0: whole.
  // A record beyond the last leaves the message whole.
  int cut_record = 0;
  DeviceItem cut_item = DeviceItem::kIp;
  // The first record's ip carries this length field instead of its own.
  bool lie_ip_length = false;
  int32_t ip_length = 0;
};

// Oversize messages announce up to this many payload bytes and send them all; beyond it
// only the header and the first items go out.
constexpr uint32_t kMaxOversizeSent = 16 * 1024 * 1024;

std::string DeviceListMessage(const std::vector<DeviceRecord>& devices,
                              const RecordShape& shape = RecordShape());
std::string DeviceStatesMessage(const std::vector<DeviceRecord>& devices,
                                const RecordShape& shape = RecordShape());
// A message of only the type item (any number, handled or not).
std::string TypeOnlyMessage(int32_t type);
// MESSAGE_CONNECTED or MESSAGE_DISCONNECTED with the device id.
std::string DeviceIdMessage(int32_t type, const std::string& id);
// An empty MESSAGE_DEVICE_NOTIFY whose header announces `payload_size` bytes.
std::string OversizeMessage(uint32_t payload_size);

// "ip", "col", "row", "id", "type", "serial", and for state records also "wifi", "doc",
// "vf", "connected". False for another name.
bool ParseDeviceItem(const std::string& name, bool state_record, DeviceItem* item);

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_NOTIFY_MESSAGES_H_

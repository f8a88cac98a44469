/*
 * Builds the byte strings of the notify channel, both well-formed and deliberately broken. The two
 * record messages share RecordsMessage, which writes the type and the count and then lets
 * AppendRecord add one device at a time in the order its record kind demands. A RecordShape
 * travels down that path and decides where a record stops or where an ip gets a false length. The
 * remaining builders drive an IpcMessageWriter directly, and ParseDeviceItem turns a typed item
 * name into the DeviceItem a RecordShape needs. No state is kept between calls.
 */
#include "notify_messages.h"

#include <utility>

#include "ipc/ipc_message_format.h"
#include "ipc_message_writer.h"

namespace pilot_sim {
namespace {

// The table is allocated once, on first use, and kept until the process ends, so no destructor
// runs on it at exit while another thread may still look up a name.
const std::vector<std::pair<const char*, DeviceItem>>& ItemNames() {
  static const auto* names =
      new std::vector<std::pair<const char*, DeviceItem>>{{"ip", DeviceItem::kIp},
                                                          {"col", DeviceItem::kCol},
                                                          {"row", DeviceItem::kRow},
                                                          {"wifi", DeviceItem::kWifi},
                                                          {"doc", DeviceItem::kDocCam},
                                                          {"vf", DeviceItem::kVfCam},
                                                          {"connected", DeviceItem::kConnected},
                                                          {"id", DeviceItem::kId},
                                                          {"type", DeviceItem::kType},
                                                          {"serial", DeviceItem::kSerial}};
  return *names;
}

// These four items occur only in state records; ParseDeviceItem uses this to refuse them for a
// device list, where a cut at one of them would never be reached.
bool IsStateItem(DeviceItem item) {
  return item == DeviceItem::kWifi || item == DeviceItem::kDocCam || item == DeviceItem::kVfCam ||
         item == DeviceItem::kConnected;
}

// Appends one record, item by item; false when the shape cuts the message before an item.
bool AppendRecord(IpcMessageWriter* writer,
                  const DeviceRecord& device,
                  int record,
                  bool state_record,
                  const RecordShape& shape) {
  // This order is the wire layout itself, since the items carry no tags. A state record is a list
  // record with the four state items put between row and id.
  const std::vector<DeviceItem> order =
      state_record
          ? std::vector<DeviceItem>{DeviceItem::kIp,        DeviceItem::kCol,    DeviceItem::kRow,
                                    DeviceItem::kWifi,      DeviceItem::kDocCam, DeviceItem::kVfCam,
                                    DeviceItem::kConnected, DeviceItem::kId,     DeviceItem::kType,
                                    DeviceItem::kSerial}
          : std::vector<DeviceItem>{DeviceItem::kIp, DeviceItem::kCol,  DeviceItem::kRow,
                                    DeviceItem::kId, DeviceItem::kType, DeviceItem::kSerial};
  for (DeviceItem item : order) {
    // The test comes before the item is written, so the cut item is itself missing: a cut at kRow
    // of record 2 leaves that record with ip and col. Records count from 1, so a cut_record of 0
    // matches none.
    if (record == shape.cut_record && item == shape.cut_item)
      return false;
    switch (item) {
      case DeviceItem::kIp:
        if (record == 1 && shape.lie_ip_length)
          writer->AppendStringWithLength(shape.ip_length, device.ip);
        else
          writer->AppendString(device.ip);
        break;
      case DeviceItem::kCol:
        writer->AppendInt32(device.col);
        break;
      case DeviceItem::kRow:
        writer->AppendInt32(device.row);
        break;
      case DeviceItem::kWifi:
        writer->AppendInt32(device.wifi_is_valid);
        break;
      case DeviceItem::kDocCam:
        writer->AppendInt32(device.doc_cam_is_valid);
        break;
      case DeviceItem::kVfCam:
        writer->AppendInt32(device.vf_cam_is_valid);
        break;
      case DeviceItem::kConnected:
        writer->AppendInt32(device.connected);
        break;
      case DeviceItem::kId:
        writer->AppendString(device.id);
        break;
      case DeviceItem::kType:
        writer->AppendInt32(device.type);
        break;
      case DeviceItem::kSerial:
        writer->AppendString(device.serial);
        break;
    }
  }
  return true;
}

std::string RecordsMessage(int32_t type,
                           const std::vector<DeviceRecord>& devices,
                           bool state_record,
                           const RecordShape& shape) {
  IpcMessageWriter writer(pilot::kNotifyTag, 0);
  writer.AppendInt32(type);
  // The count is that of all devices even when the shape cuts the message. With three devices and
  // a cut in record 2, the reader is told 3 but finds one whole record and part of another.
  writer.AppendInt32(static_cast<int32_t>(devices.size()));
  int record = 0;
  for (const DeviceRecord& device : devices) {
    // A cut ends the whole message, not just its record: later devices are not written, and Finish
    // still runs on what is there.
    if (!AppendRecord(&writer, device, ++record, state_record, shape))
      break;
  }
  return writer.Finish();
}

}  // namespace

std::string DeviceListMessage(const std::vector<DeviceRecord>& devices, const RecordShape& shape) {
  return RecordsMessage(pilot::MESSAGE_DEVICE_ENUM, devices, false, shape);
}

std::string DeviceStatesMessage(const std::vector<DeviceRecord>& devices,
                                const RecordShape& shape) {
  return RecordsMessage(pilot::MESSAGE_DEVICE_NOTIFY, devices, true, shape);
}

std::string TypeOnlyMessage(int32_t type) {
  IpcMessageWriter writer(pilot::kNotifyTag, 0);
  writer.AppendInt32(type);
  return writer.Finish();
}

std::string DeviceIdMessage(int32_t type, const std::string& id) {
  IpcMessageWriter writer(pilot::kNotifyTag, 0);
  writer.AppendInt32(type);
  writer.AppendString(id);
  return writer.Finish();
}

std::string OversizeMessage(uint32_t payload_size) {
  IpcMessageWriter writer(pilot::kNotifyTag, 0);
  writer.AppendInt32(pilot::MESSAGE_DEVICE_NOTIFY);
  writer.AppendInt32(0);
  writer.AnnouncePayloadSize(payload_size);
  std::string message = writer.Finish();
  // Zeros fill the gap between the items already written and the announced size. If the two items
  // take 8 bytes, announcing 100 appends 92. An announced size no larger than the items adds
  // nothing and removes nothing, so the header then tells less than is sent.
  if (payload_size <= kMaxOversizeSent && payload_size > writer.payload_size())
    message.append(payload_size - writer.payload_size(), '\0');
  return message;
}

bool ParseDeviceItem(const std::string& name, bool state_record, DeviceItem* item) {
  for (const auto& entry : ItemNames()) {
    // A state item's name asked for a list record matches no entry and ends in false, with `item`
    // left untouched.
    if (name == entry.first && (state_record || !IsStateItem(entry.second))) {
      *item = entry.second;
      return true;
    }
  }
  return false;
}

}  // namespace pilot_sim

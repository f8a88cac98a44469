// Builds messages of the local channels on the service's side (format in
// ipc/ipc_message_format.h), including the malformed ones the fault commands ask for: a
// string length that lies, a payload size that lies.
//
//   IpcMessageWriter writer(pilot::kNotifyTag, 0);
//   writer.AppendInt32(pilot::MESSAGE_DEVICE_ENUM);
//   writer.AppendString("127.0.0.2");
//   std::string bytes = writer.Finish();
//
// A plain value; one thread at a time.
#ifndef TOOLS_PILOT_SIM_IPC_MESSAGE_WRITER_H_
#define TOOLS_PILOT_SIM_IPC_MESSAGE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace pilot_sim {

class IpcMessageWriter {
 public:
  IpcMessageWriter(uint32_t tag, uint32_t value);

  void AppendInt32(int32_t value);
  void AppendUInt16(uint16_t value);
  void AppendInt64(int64_t value);
  // Length, bytes, zero padding to a multiple of 4.
  void AppendString(const std::string& text);
  // A string whose length field says `length` while `text` follows as it is.
  void AppendStringWithLength(int32_t length, const std::string& text);

  size_t payload_size() const { return payload_.size(); }
  // The header's payload_size becomes `size` instead of the real one.
  void AnnouncePayloadSize(uint32_t size);

  // Header and payload.
  std::string Finish() const;

 private:
  const uint32_t tag_;
  const uint32_t value_;
  std::string payload_;
  bool announced_ = false;
  uint32_t announced_size_ = 0;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_IPC_MESSAGE_WRITER_H_

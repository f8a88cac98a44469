/*
 * Collects the payload in one string and puts the header in front only at the end, when its size
 * is known. Integers go in little-endian whatever the host's byte order. A length or size the
 * caller overrides is written unchecked, so it can disagree with the bytes around it.
 */
#include "ipc_message_writer.h"

#include "ipc/ipc_message_format.h"

namespace pilot_sim {
namespace {

void AppendLe32(std::string* out, uint32_t value) {
  uint8_t bytes[4];
  pilot::StoreLe32(bytes, value);
  out->append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

}  // namespace

IpcMessageWriter::IpcMessageWriter(uint32_t tag, uint32_t value) : tag_(tag), value_(value) {}

void IpcMessageWriter::AppendInt32(int32_t value) {
  AppendLe32(&payload_, static_cast<uint32_t>(value));
}

void IpcMessageWriter::AppendUInt16(uint16_t value) {
  // A 16-bit value still takes four bytes of the payload, the upper two zero.
  AppendLe32(&payload_, value);
}

void IpcMessageWriter::AppendInt64(int64_t value) {
  uint8_t bytes[8];
  pilot::StoreLe64(bytes, static_cast<uint64_t>(value));
  payload_.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void IpcMessageWriter::AppendString(const std::string& text) {
  AppendStringWithLength(static_cast<int32_t>(text.size()), text);
}

void IpcMessageWriter::AppendStringWithLength(int32_t length, const std::string& text) {
  AppendInt32(length);
  payload_ += text;
  // The padding goes by the real text, not by `length`: nine characters get three zero bytes
  // whatever the length field says.
  payload_.append(pilot::PaddedItemSize(text.size()) - text.size(), '\0');
}

void IpcMessageWriter::AnnouncePayloadSize(uint32_t size) {
  announced_ = true;
  announced_size_ = size;
}

std::string IpcMessageWriter::Finish() const {
  std::string message;
  message.reserve(pilot::kIpcHeaderSize + payload_.size());
  AppendLe32(&message, pilot::kIpcMagic);
  AppendLe32(&message, tag_);
  AppendLe32(&message, value_);
  AppendLe32(&message, announced_ ? announced_size_ : static_cast<uint32_t>(payload_.size()));
  message += payload_;
  return message;
}

}  // namespace pilot_sim

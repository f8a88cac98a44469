/*
 * Decodes payload items at a cursor, comparing the bytes left with the item's size before touching
 * memory. Strings and blobs share ReadLengthPrefixed, which checks the length and steps over the
 * padding. Outputs are written only on success, so callers may preset defaults.
 */
#include "ipc/ipc_message_reader.h"

#include "ipc/ipc_message_format.h"

namespace pilot {

// An invalid message gets limit 0, so reads fail before the null base_ is used.
IpcMessageReader::IpcMessageReader(const IpcMessage& message)
    : base_(message.payload()), limit_(message.valid() ? message.payload_length() : 0) {}

bool IpcMessageReader::Fail() {
  cursor_ = limit_;
  return false;
}

bool IpcMessageReader::ReadInt32(int32_t* out) {
  if (!out || remaining() < 4)
    return Fail();
  *out = static_cast<int32_t>(LoadLe32(base_ + cursor_));
  cursor_ += 4;
  return true;
}

bool IpcMessageReader::ReadInt64(int64_t* out) {
  if (!out || remaining() < 8)
    return Fail();
  *out = static_cast<int64_t>(LoadLe64(base_ + cursor_));
  cursor_ += 8;
  return true;
}

bool IpcMessageReader::ReadUInt16(uint16_t* out) {
  if (!out || remaining() < 2)
    return Fail();
  const uint8_t* p = base_ + cursor_;
  *out = static_cast<uint16_t>(p[0] | p[1] << 8);
  // A final slot may lack its two padding bytes; the cursor then stops at the limit, so
  // remaining() cannot wrap.
  cursor_ = remaining() < 4 ? limit_ : cursor_ + 4;
  return true;
}

bool IpcMessageReader::ReadLengthPrefixed(const uint8_t** bytes, int32_t* length) {
  if (remaining() < 4)
    return Fail();
  const int32_t n = static_cast<int32_t>(LoadLe32(base_ + cursor_));
  // The subtraction cannot wrap, because at least 4 bytes are left here.
  if (n < 0 || static_cast<uint64_t>(n) > remaining() - 4)
    return Fail();
  *bytes = base_ + cursor_ + 4;
  *length = n;
  // A length of 5 takes 4 + 8 = 12 bytes. If only 9 are left, the item is still accepted and the
  // cursor stops at the limit.
  const uint64_t item = 4 + PaddedItemSize(static_cast<uint64_t>(n));
  cursor_ = item > remaining() ? limit_ : cursor_ + static_cast<size_t>(item);
  return true;
}

bool IpcMessageReader::ReadString(std::string* out) {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (!out)
    return Fail();
  if (!ReadLengthPrefixed(&bytes, &length))
    return false;
  out->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  return true;
}

bool IpcMessageReader::ReadBlob(const uint8_t** out_pointer, int32_t* out_length) {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (!out_pointer || !out_length)
    return Fail();
  if (!ReadLengthPrefixed(&bytes, &length))
    return false;
  *out_pointer = bytes;
  *out_length = length;
  return true;
}

}  // namespace pilot

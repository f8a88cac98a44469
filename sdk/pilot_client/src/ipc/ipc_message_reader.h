// Reads the payload items of one IpcMessage in order. Every read is bounded by the
// payload's size, and a failed read moves the cursor to the end, so every later read of the
// same message fails too. ReadBlob hands out a pointer into the message instead of copying.
//
//   pilot::IpcMessageReader reader(message);
//   uint16_t width = 0;
//   if (!reader.ReadUInt16(&width)) ...
//
// The reader must not outlive the message; one thread at a time.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_READER_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "ipc/ipc_message.h"

namespace pilot {

class IpcMessageReader {
 public:
  explicit IpcMessageReader(const IpcMessage& message);

  bool ReadInt32(int32_t* out);
  // 8 bytes at the cursor, which need only be a multiple of 4.
  bool ReadInt64(int64_t* out);
  // The first two bytes of a 4-byte slot; succeeds with only those two bytes left.
  bool ReadUInt16(uint16_t* out);
  bool ReadString(std::string* out);
  // Pointer to the first byte inside the message, and the length.
  bool ReadBlob(const uint8_t** out_pointer, int32_t* out_length);

  size_t cursor() const { return cursor_; }
  size_t limit() const { return limit_; }

 private:
  size_t remaining() const { return limit_ - cursor_; }
  bool Fail();
  // Reads the length of a string or blob; on success the cursor is past the item.
  bool ReadLengthPrefixed(const uint8_t** bytes, int32_t* length);

  const uint8_t* base_;
  size_t cursor_ = 0;
  size_t limit_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_READER_H_

// One message of the local channels (format in ipc_message_format.h): either a message the
// client builds, which owns a growing heap buffer, or a view made by Wrap over received
// bytes, which owns nothing and must not outlive them.
//
//   pilot::IpcMessage hello(pilot::kNotifyTag, 0);
//   hello.AppendInt32(pilot::MESSAGE_HELLO);
//   channel->Send(hello.data(), hello.size());
//
// FindCompleteMessage tells whether a byte range starts with a whole message. A message
// belongs to one thread at a time.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_H_

#include <cstddef>
#include <cstdint>

#include "ipc/ipc_message_format.h"

namespace pilot {

class IpcMessage {
 public:
  // An owned message with magic, `tag` and `value` set and an empty payload.
  IpcMessage(uint32_t tag, uint32_t value);
  ~IpcMessage();
  IpcMessage(IpcMessage&& other) noexcept;
  IpcMessage& operator=(IpcMessage&& other) noexcept;
  IpcMessage(const IpcMessage&) = delete;
  IpcMessage& operator=(const IpcMessage&) = delete;

  // A view over `total_length` received bytes. Invalid (no buffer, no items) when
  // total_length is below 16 or the header size it implies (total_length - payload_size)
  // is 0, not a multiple of 4, or beyond total_length.
  static IpcMessage Wrap(const uint8_t* bytes, uint64_t total_length);

  void AppendInt32(int32_t v);
  // Appends `n` bytes and zero padding up to a multiple of 4. False, with nothing appended,
  // when the payload would no longer fit its 32-bit size field.
  bool Append(const void* bytes, size_t n);

  bool valid() const { return buffer_ != nullptr; }
  // The bytes to send: header and payload.
  const uint8_t* data() const { return buffer_; }
  size_t size() const { return header_size_ + payload_length_; }
  const uint8_t* payload() const { return buffer_ ? buffer_ + header_size_ : nullptr; }
  size_t payload_length() const { return payload_length_; }
  uint32_t tag() const;

 private:
  IpcMessage() = default;
  void Reset();

  uint8_t* buffer_ = nullptr;
  size_t header_size_ = 0;
  size_t payload_capacity_ = 0;
  size_t payload_length_ = 0;
  bool owned_ = false;
};

struct CompleteMessage {
  bool complete = false;
  // 16 + payload_size of the header at the range's start; 0 when fewer than 16 bytes.
  uint64_t total_length = 0;
  // The byte after the message when complete, else null.
  const uint8_t* next = nullptr;
};

CompleteMessage FindCompleteMessage(const uint8_t* begin, const uint8_t* end);

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_H_

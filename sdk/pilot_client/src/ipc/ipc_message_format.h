// The message format of the two local channels between the device service client and the
// device service (the notify channel and the video frame channel), shared by the client and
// the simulator. Header only, standard library only.
//
// Every message is a 16-byte header followed by a payload; all integers are little-endian:
//   offset 0  uint32 magic         kIpcMagic
//   offset 4  uint32 tag           kNotifyTag on the notify channel, kFrameTag on the frame one
//   offset 8  uint32 value         0 in every message the client sends; never read by it
//   offset 12 uint32 payload_size  payload bytes that follow, padding included
// Payload items start at multiples of 4: int32 (4 bytes), uint16 (a 4-byte slot, value in
// its first two bytes), int64 (8 bytes, 4-aligned only), string and blob (int32 length n,
// n bytes, zero bytes up to the next multiple of 4).
//
// Lengths derived from a header are computed in 64 bits, so a hostile payload_size cannot
// wrap the total length.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_FORMAT_H_
#define SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pilot {

constexpr uint32_t kIpcMagic = 0x76656C6C;  // bytes 6C 6C 65 76 on the wire
constexpr size_t kIpcHeaderSize = 16;
constexpr size_t kIpcMagicOffset = 0;
constexpr size_t kIpcTagOffset = 4;
constexpr size_t kIpcValueOffset = 8;
constexpr size_t kIpcPayloadSizeOffset = 12;
constexpr size_t kIpcItemAlignment = 4;

// Pipe names as the client spells them; the platform layer maps them onto socket files.
constexpr char kPipeNamePrefix[] = "\\\\.\\pipe\\vell.";
constexpr char kNotifyChannelName[] = "notify";
constexpr char kFrameChannelName[] = "pilot";

// Notify channel: tag 0; the first payload item is an int32 NotifyMessageType.
constexpr uint32_t kNotifyTag = 0;

enum NotifyMessageType : int32_t {
  MESSAGE_HELLO = 0,
  MESSAGE_CONNECTED = 1,
  MESSAGE_DISCONNECTED = 2,
  MESSAGE_DEVICE_ENUM = 3,
  MESSAGE_DEVICE_NOTIFY = 4,
  MESSAGE_REQUEST_DEVICE_NOTIFY = 5,
};

// The second int32 of MESSAGE_HELLO, by which the device service recognises the client.
constexpr uint32_t kDefaultNotifyHello = 0x4E544659;
constexpr char kNotifyHelloEnvironmentVariable[] = "PENDRAKEL_VELL_NOTIFY_HELLO";
constexpr size_t kNotifyHelloMessageSize = 24;
constexpr size_t kNotifyRequestMessageSize = 20;
// A larger notify message ends the reader as a broken channel would.
constexpr uint64_t kMaxNotifyMessageSize = 1024 * 1024;

// Frame channel: tag "PILT"; hello = int32 client process id; a frame = uint16 width,
// uint16 height, int64 timestamp, blob of width x height 32-bit pixels.
constexpr uint32_t kFrameTag = 0x544C4950;  // bytes 50 49 4C 54, "PILT"
constexpr size_t kFrameHelloMessageSize = 20;
// Complete messages shorter than this (header included) are dropped.
constexpr uint64_t kMinFrameMessageSize = 1024;
// A frame message, header included, must fit one block of the frame pool.
constexpr uint64_t kFrameBlockSize = 16 * 1024 * 1024;
constexpr uint64_t kFramePoolSize = 4 * kFrameBlockSize;

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}

inline void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, static_cast<uint32_t>(v));
  StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// n rounded up to the next multiple of 4.
constexpr uint64_t PaddedItemSize(uint64_t n) {
  return (n + kIpcItemAlignment - 1) / kIpcItemAlignment * kIpcItemAlignment;
}

// Header plus payload of the message whose header starts at `header`.
inline uint64_t IpcMessageTotalLength(const uint8_t* header) {
  return kIpcHeaderSize + static_cast<uint64_t>(LoadLe32(header + kIpcPayloadSizeOffset));
}

// The hello value: $PENDRAKEL_VELL_NOTIFY_HELLO in decimal or 0x-hex when it is a valid
// 32-bit number, else kDefaultNotifyHello.
inline uint32_t NotifyHelloValue() {
  const char* text = std::getenv(kNotifyHelloEnvironmentVariable);
  if (!text)
    return kDefaultNotifyHello;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digit = hex ? text + 2 : text;
  if (!*digit)
    return kDefaultNotifyHello;
  uint64_t value = 0;
  for (; *digit; ++digit) {
    int d;
    if (*digit >= '0' && *digit <= '9')
      d = *digit - '0';
    else if (hex && *digit >= 'a' && *digit <= 'f')
      d = *digit - 'a' + 10;
    else if (hex && *digit >= 'A' && *digit <= 'F')
      d = *digit - 'A' + 10;
    else
      return kDefaultNotifyHello;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu)
      return kDefaultNotifyHello;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_IPC_MESSAGE_FORMAT_H_

/*
 * Builds outgoing messages in a zeroed heap buffer that grows on demand, and lays read-only views
 * over received bytes. Both kinds use the same fields; owned_ decides whether Append may write and
 * whether Reset frees. Each append also rewrites the header's size field, so data() and size()
 * describe a sendable message between appends. For incoming bytes the order is FindCompleteMessage
 * first, to learn the total length, then Wrap with that length.
 */
#include "ipc/ipc_message.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pilot {
namespace {

constexpr size_t kInitialPayloadCapacity = 64;
constexpr uint64_t kMaxPayloadSize = 0xFFFFFFFFu;

}  // namespace

IpcMessage::IpcMessage(uint32_t tag, uint32_t value)
    : buffer_(static_cast<uint8_t*>(std::calloc(kIpcHeaderSize + kInitialPayloadCapacity, 1))),
      header_size_(kIpcHeaderSize),
      payload_capacity_(kInitialPayloadCapacity),
      owned_(true) {
  if (!buffer_)
    throw std::bad_alloc();
  StoreLe32(buffer_ + kIpcMagicOffset, kIpcMagic);
  StoreLe32(buffer_ + kIpcTagOffset, tag);
  StoreLe32(buffer_ + kIpcValueOffset, value);
  StoreLe32(buffer_ + kIpcPayloadSizeOffset, 0);
}

IpcMessage::~IpcMessage() {
  Reset();
}

IpcMessage::IpcMessage(IpcMessage&& other) noexcept {
  *this = std::move(other);
}

IpcMessage& IpcMessage::operator=(IpcMessage&& other) noexcept {
  // Without this test a self-move would free the buffer it is about to keep.
  if (this != &other) {
    Reset();
    // Reset has emptied this object, so the swaps leave other empty and its destructor frees
    // nothing.
    std::swap(buffer_, other.buffer_);
    std::swap(header_size_, other.header_size_);
    std::swap(payload_capacity_, other.payload_capacity_);
    std::swap(payload_length_, other.payload_length_);
    std::swap(owned_, other.owned_);
  }
  return *this;
}

void IpcMessage::Reset() {
  if (owned_)
    std::free(buffer_);
  buffer_ = nullptr;
  header_size_ = 0;
  payload_capacity_ = 0;
  payload_length_ = 0;
  owned_ = false;
}

IpcMessage IpcMessage::Wrap(const uint8_t* bytes, uint64_t total_length) {
  IpcMessage view;
  if (!bytes || total_length < kIpcHeaderSize)
    return view;
  const uint64_t payload_size = LoadLe32(bytes + kIpcPayloadSizeOffset);
  // Keeps the subtraction below from wrapping or giving an empty header. The header size is
  // derived from the end: 28 bytes with a payload_size of 8 give a 20-byte header, which is
  // accepted.
  if (payload_size >= total_length)
    return view;
  const uint64_t header_size = total_length - payload_size;
  if (header_size % kIpcItemAlignment != 0)
    return view;
  // A view never writes through buffer_: Append refuses messages it does not own.
  view.buffer_ = const_cast<uint8_t*>(bytes);
  view.header_size_ = static_cast<size_t>(header_size);
  view.payload_capacity_ = static_cast<size_t>(payload_size);
  view.payload_length_ = static_cast<size_t>(payload_size);
  return view;
}

uint32_t IpcMessage::tag() const {
  return buffer_ ? LoadLe32(buffer_ + kIpcTagOffset) : 0;
}

void IpcMessage::AppendInt32(int32_t v) {
  uint8_t bytes[4];
  StoreLe32(bytes, static_cast<uint32_t>(v));
  Append(bytes, sizeof(bytes));
}

bool IpcMessage::Append(const void* bytes, size_t n) {
  if (!owned_)
    return false;
  const uint64_t padded = PaddedItemSize(n);
  const uint64_t new_length = payload_length_ + padded;
  // padded < n catches the rounding wrapping past 64 bits.
  if (padded < n || new_length > kMaxPayloadSize)
    return false;
  if (new_length > payload_capacity_) {
    // Doubling keeps repeated small appends cheap; a larger item gets exactly what it needs. With
    // 64 bytes full, 4 more give 128, but 200 more give 264.
    size_t capacity = payload_capacity_ * 2;
    if (capacity < new_length)
      capacity = static_cast<size_t>(new_length);
    // Kept in a separate pointer so that a failed realloc leaves buffer_ valid and still owned
    // when the exception is thrown.
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, header_size_ + capacity));
    if (!grown)
      throw std::bad_alloc();
    buffer_ = grown;
    payload_capacity_ = capacity;
  }
  uint8_t* tail = buffer_ + header_size_ + payload_length_;
  if (n > 0)
    std::memcpy(tail, bytes, n);
  // realloc does not zero the bytes it adds, so the padding is cleared here; 5 bytes get 3 zeros
  // after them.
  std::memset(tail + n, 0, static_cast<size_t>(padded - n));
  payload_length_ = static_cast<size_t>(new_length);
  StoreLe32(buffer_ + kIpcPayloadSizeOffset, static_cast<uint32_t>(payload_length_));
  return true;
}

CompleteMessage FindCompleteMessage(const uint8_t* begin, const uint8_t* end) {
  CompleteMessage result;
  if (!begin || end < begin || static_cast<uint64_t>(end - begin) < kIpcHeaderSize)
    return result;
  // Set even when the message is still incomplete, so a caller can refuse a size before the rest
  // arrives.
  result.total_length = IpcMessageTotalLength(begin);
  if (static_cast<uint64_t>(end - begin) >= result.total_length) {
    result.complete = true;
    result.next = begin + result.total_length;
  }
  return result;
}

}  // namespace pilot

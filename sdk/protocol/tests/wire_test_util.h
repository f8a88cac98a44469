// Helpers for the protocol tests: encode and decode wire values on memory buffers, and write
// hand-made messages field by field with the binary protocol's own primitives.

#ifndef VELL_SDK_PROTOCOL_TESTS_WIRE_TEST_UTIL_H_
#define VELL_SDK_PROTOCOL_TESTS_WIRE_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <thrift/TBase.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace wire_test {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// A memory buffer holding `bytes`, ready to be read.
inline std::shared_ptr<TMemoryBuffer> BufferWith(const std::string& bytes) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
  return buffer;
}

inline std::string Contents(TMemoryBuffer& buffer) {
  return buffer.getBufferAsString();
}

// Encodes `value` with the binary protocol; `recursion_limit` lets a test build data deeper
// than the default limit allows.
template <typename T>
std::string Encode(const T& value,
                   int recursion_limit = apache::thrift::TConfiguration::DEFAULT_RECURSION_DEPTH) {
  const int max_message_size = apache::thrift::TConfiguration::DEFAULT_MAX_MESSAGE_SIZE;
  const int max_frame_size = apache::thrift::TConfiguration::DEFAULT_MAX_FRAME_SIZE;
  auto config = std::make_shared<apache::thrift::TConfiguration>(max_message_size, max_frame_size,
                                                                 recursion_limit);
  auto buffer = std::make_shared<TMemoryBuffer>(config);
  TBinaryProtocol protocol(buffer);
  value.write(&protocol);
  return Contents(*buffer);
}

// Decodes `bytes` into `value`; returns how many bytes were left unread.
template <typename T>
uint32_t DecodeInto(const std::string& bytes, T& value) {
  auto buffer = BufferWith(bytes);
  TBinaryProtocol protocol(buffer);
  value.read(&protocol);
  return buffer->available_read();
}

template <typename T>
T Decode(const std::string& bytes) {
  T value;
  DecodeInto(bytes, value);
  return value;
}

template <typename T>
std::string Text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Writes a hand-made message with the binary protocol, field by field.
class WireWriter {
 public:
  WireWriter() : buffer_(std::make_shared<TMemoryBuffer>()), protocol_(buffer_) {}

  WireWriter& Field(TType type, int16_t id) {
    protocol_.writeFieldBegin("", type, id);
    return *this;
  }
  WireWriter& Bool(bool value) {
    protocol_.writeBool(value);
    return *this;
  }
  WireWriter& I32(int32_t value) {
    protocol_.writeI32(value);
    return *this;
  }
  WireWriter& I64(int64_t value) {
    protocol_.writeI64(value);
    return *this;
  }
  WireWriter& String(const std::string& value) {
    protocol_.writeString(value);
    return *this;
  }
  WireWriter& ListBegin(TType element_type, uint32_t count) {
    protocol_.writeListBegin(element_type, count);
    return *this;
  }
  WireWriter& MessageBegin(const std::string& name, int32_t type, int32_t seqid) {
    protocol_.writeMessageBegin(name, static_cast<apache::thrift::protocol::TMessageType>(type),
                                seqid);
    return *this;
  }
  // A whole structure through its generated writer.
  WireWriter& Struct(const apache::thrift::TBase& value) {
    value.write(&protocol_);
    return *this;
  }
  WireWriter& Raw(const std::string& bytes) {
    buffer_->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<uint32_t>(bytes.size()));
    return *this;
  }
  WireWriter& Stop() {
    protocol_.writeFieldStop();
    return *this;
  }

  std::string Bytes() const { return buffer_->getBufferAsString(); }

 private:
  std::shared_ptr<TMemoryBuffer> buffer_;
  TBinaryProtocol protocol_;
};

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

}  // namespace wire_test

#endif  // VELL_SDK_PROTOCOL_TESTS_WIRE_TEST_UTIL_H_

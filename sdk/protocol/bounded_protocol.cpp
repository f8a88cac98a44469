#include "bounded_protocol.h"

#include <thrift/protocol/TBinaryProtocol.h>

#include "read_through_transport.h"

namespace vell {
namespace protocol {

using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

namespace {

// An upper bound of what one container element of `type` takes in memory.
uint64_t ElementBytes(TType type) {
  switch (type) {
    case apache::thrift::protocol::T_BOOL:
    case apache::thrift::protocol::T_BYTE:
      return 1;
    case apache::thrift::protocol::T_I16:
      return 2;
    case apache::thrift::protocol::T_I32:
      return 4;
    case apache::thrift::protocol::T_I64:
    case apache::thrift::protocol::T_DOUBLE:
      return 8;
    case apache::thrift::protocol::T_STRUCT:
      return kStructElementBytes;
    default:  // strings, containers, and whatever a corrupt header names
      return 64;
  }
}

// A map or set node beside its value.
constexpr uint64_t kNodeBytes = 48;

// The binary protocol with two more limits: the containers of one message announce at most
// kContainerSizeLimit elements and kContainerBytesLimit bytes of elements together. Thrift
// checks each container's count on its own, and the generated code sizes a list before it
// reads the elements, so without this a few bytes of nested list headers (a list of items
// whose first item announces a list of items, ...) would allocate that many elements on
// every level, and a single list of a million items a few hundred megabytes. The counts
// start again with each message header.
class BoundedBinaryProtocol : public TBinaryProtocol {
 public:
  using TBinaryProtocol::TBinaryProtocol;

  uint32_t readMessageBegin_virt(std::string& name,
                                 TMessageType& message_type,
                                 int32_t& seqid) override {
    announced_ = 0;
    announced_bytes_ = 0;
    return TBinaryProtocol::readMessageBegin_virt(name, message_type, seqid);
  }

  uint32_t readMapBegin_virt(TType& key_type, TType& value_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readMapBegin_virt(key_type, value_type, size);
    Announce(size, ElementBytes(key_type) + ElementBytes(value_type) + kNodeBytes);
    return read;
  }

  uint32_t readListBegin_virt(TType& element_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readListBegin_virt(element_type, size);
    Announce(size, ElementBytes(element_type));
    return read;
  }

  uint32_t readSetBegin_virt(TType& element_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readSetBegin_virt(element_type, size);
    Announce(size, ElementBytes(element_type) + kNodeBytes);
    return read;
  }

 private:
  void Announce(uint32_t size, uint64_t element_bytes) {
    announced_ += size;
    announced_bytes_ += static_cast<uint64_t>(size) * element_bytes;
    if (announced_ > static_cast<uint64_t>(kContainerSizeLimit) ||
        announced_bytes_ > kContainerBytesLimit)
      throw TProtocolException(TProtocolException::SIZE_LIMIT);
  }

  uint64_t announced_ = 0;
  uint64_t announced_bytes_ = 0;
};

}  // namespace

std::shared_ptr<TConfiguration> MakeConfiguration() {
  // The frame size only matters for framed transports, which these connections do not use.
  const int max_frame_size = TConfiguration::DEFAULT_MAX_FRAME_SIZE;
  return std::make_shared<TConfiguration>(kMaxMessageSize, max_frame_size, kRecursionLimit);
}

std::shared_ptr<TSocket> MakeSocket(const std::string& host, int port) {
  return std::make_shared<TSocket>(host, port, MakeConfiguration());
}

std::shared_ptr<TProtocol> MakeBoundedProtocol(const std::shared_ptr<TTransport>& socket) {
  std::shared_ptr<TConfiguration> config = socket->getConfiguration();
  if (!config || config->getMaxMessageSize() != kMaxMessageSize ||
      config->getRecursionLimit() != kRecursionLimit) {
    config = MakeConfiguration();
    socket->setConfiguration(config);
  }
  auto transport =
      std::make_shared<ReadThroughTransport>(socket, kReadBufferSize, kBufferSize, config);
  return std::make_shared<BoundedBinaryProtocol>(transport, kStringSizeLimit, kContainerSizeLimit,
                                                 kStrictRead, kStrictWrite);
}

}  // namespace protocol
}  // namespace vell

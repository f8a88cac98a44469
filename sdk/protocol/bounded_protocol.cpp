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

// The binary protocol with one more limit: the containers of one message announce at most
// kContainerSizeLimit elements together. Thrift checks each container on its own, and the
// generated code sizes a list before it reads the elements, so without this a few bytes of
// nested list headers (a list of items whose first item announces a list of items, ...)
// would allocate that many elements on every level. The count starts again with each
// message header.
class BoundedBinaryProtocol : public TBinaryProtocol {
 public:
  using TBinaryProtocol::TBinaryProtocol;

  uint32_t readMessageBegin_virt(std::string& name,
                                 TMessageType& message_type,
                                 int32_t& seqid) override {
    announced_ = 0;
    return TBinaryProtocol::readMessageBegin_virt(name, message_type, seqid);
  }

  uint32_t readMapBegin_virt(TType& key_type, TType& value_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readMapBegin_virt(key_type, value_type, size);
    Announce(size);
    return read;
  }

  uint32_t readListBegin_virt(TType& element_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readListBegin_virt(element_type, size);
    Announce(size);
    return read;
  }

  uint32_t readSetBegin_virt(TType& element_type, uint32_t& size) override {
    const uint32_t read = TBinaryProtocol::readSetBegin_virt(element_type, size);
    Announce(size);
    return read;
  }

 private:
  void Announce(uint32_t size) {
    announced_ += size;
    if (announced_ > static_cast<uint64_t>(kContainerSizeLimit))
      throw TProtocolException(TProtocolException::SIZE_LIMIT);
  }

  uint64_t announced_ = 0;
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

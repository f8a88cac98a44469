#include "bounded_protocol.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace vell {
namespace protocol {

using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;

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
  auto transport = std::make_shared<TBufferedTransport>(socket, kBufferSize, kBufferSize, config);
  return std::make_shared<TBinaryProtocol>(transport, kStringSizeLimit, kContainerSizeLimit,
                                           kStrictRead, kStrictWrite);
}

}  // namespace protocol
}  // namespace vell

// vell::protocol::ReadThroughTransport, the buffered transport of a device service
// connection: small reads (message headers, field headers, short strings) come out of a
// read buffer filled with one receive of up to its size, while a read of at least the buffer
// size that finds the buffer empty goes straight from the socket into the caller's memory.
// A page of several megabytes thus arrives in a few large receives into the reply's own
// string, without a pass through the buffer. Writes are buffered as in TBufferedTransport.
//
// Built by MakeBoundedProtocol; owned by the protocol that reads and writes through it. Not
// thread-safe: one thread at a time, like every Thrift transport.
#ifndef VELL_SDK_PROTOCOL_READ_THROUGH_TRANSPORT_H_
#define VELL_SDK_PROTOCOL_READ_THROUGH_TRANSPORT_H_

#include <cstdint>
#include <memory>

#include <thrift/TConfiguration.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransport.h>

namespace vell {
namespace protocol {

class ReadThroughTransport : public apache::thrift::transport::TBufferedTransport {
 public:
  ReadThroughTransport(std::shared_ptr<apache::thrift::transport::TTransport> transport,
                       uint32_t read_buffer_size,
                       uint32_t write_buffer_size,
                       std::shared_ptr<apache::thrift::TConfiguration> config);

  uint32_t readSlow(uint8_t* buf, uint32_t len) override;
};

}  // namespace protocol
}  // namespace vell

#endif  // VELL_SDK_PROTOCOL_READ_THROUGH_TRANSPORT_H_

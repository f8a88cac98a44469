#include "read_through_transport.h"

#include <cstring>
#include <utility>

namespace vell {
namespace protocol {

ReadThroughTransport::ReadThroughTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> transport,
    uint32_t read_buffer_size,
    uint32_t write_buffer_size,
    std::shared_ptr<apache::thrift::TConfiguration> config)
    : TBufferedTransport(std::move(transport),
                         read_buffer_size,
                         write_buffer_size,
                         std::move(config)) {}

uint32_t ReadThroughTransport::readSlow(uint8_t* buf, uint32_t len) {
  // Only called when the buffer cannot satisfy the whole read. What it holds goes first; the
  // caller (readAll) asks again for the rest.
  const auto have = static_cast<uint32_t>(rBound_ - rBase_);
  if (have > 0) {
    std::memcpy(buf, rBase_, have);
    setReadBuffer(rBuf_.get(), 0);
    return have;
  }
  if (len >= rBufSize_) {
    // The buffer would only be an extra copy: receive into the caller's memory.
    return transport_->read(buf, len);
  }
  return TBufferedTransport::readSlow(buf, len);
}

}  // namespace protocol
}  // namespace vell

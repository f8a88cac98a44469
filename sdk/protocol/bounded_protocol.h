// The one place that builds the Thrift stack of a device service connection.
//
// Every connection uses the same limits, so that a corrupt or hostile reply fails with a
// protocol or transport exception instead of allocating without bound:
//   - a string or binary value may announce at most kStringSizeLimit bytes,
//   - a list at most kContainerSizeLimit elements, and all lists of one message together
//     as many (nested lists would otherwise multiply what a few bytes make it allocate),
//   - the containers of one message together at most kContainerBytesLimit bytes of memory,
//     each element counted at an upper bound of its size in memory (kStructElementBytes for
//     a structure): the generated code sizes a container before its elements arrive, so a
//     few bytes announcing a list of large structures would otherwise allocate hundreds of
//     megabytes before the reply ends,
//   - one message at most kMaxMessageSize bytes (socket and buffered transport alike),
//   - structures nest at most kRecursionLimit levels (Thrift's own default).
// Reads go through a kReadBufferSize buffer, except reads of at least that size (a page's
// bytes), which the socket delivers straight into the reply (ReadThroughTransport). Writes
// are buffered in kBufferSize blocks.
// Writes are strict (versioned message headers); reads also accept unversioned headers.
//
// Usage:
//   auto socket = vell::protocol::MakeSocket("127.0.0.1", 7749);
//   auto protocol = vell::protocol::MakeBoundedProtocol(socket);
//   pilot_v2::PilotServiceV2Client client(protocol);
//   protocol->getTransport()->open();
// The functions only build objects; they open nothing and are safe to call from any thread.

#ifndef VELL_SDK_PROTOCOL_BOUNDED_PROTOCOL_H_
#define VELL_SDK_PROTOCOL_BOUNDED_PROTOCOL_H_

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransport.h>

namespace vell {
namespace protocol {

inline constexpr int32_t kStringSizeLimit = 64 * 1024 * 1024;
inline constexpr int32_t kContainerSizeLimit = 1000000;
inline constexpr uint64_t kContainerBytesLimit = 64 * 1024 * 1024;
// At least the size of every generated structure that is a container element.
inline constexpr uint64_t kStructElementBytes = 512;
inline constexpr int kMaxMessageSize = 256 * 1024 * 1024;
inline constexpr int kRecursionLimit = apache::thrift::TConfiguration::DEFAULT_RECURSION_DEPTH;
inline constexpr uint32_t kBufferSize = 512;
inline constexpr uint32_t kReadBufferSize = 64 * 1024;
inline constexpr bool kStrictRead = false;
inline constexpr bool kStrictWrite = true;

// A new configuration with kMaxMessageSize and kRecursionLimit.
std::shared_ptr<apache::thrift::TConfiguration> MakeConfiguration();

// A TCP socket to host:port that carries MakeConfiguration(); not opened.
std::shared_ptr<apache::thrift::transport::TSocket> MakeSocket(const std::string& host, int port);

// A binary protocol with the limits above on a ReadThroughTransport (kReadBufferSize bytes
// to read, kBufferSize to write) over `socket`. The socket is given the same configuration
// as the buffered transport; build it with MakeSocket so that its message budget starts from
// that configuration too. `socket` may be any transport (tests pass a memory buffer).
std::shared_ptr<apache::thrift::protocol::TProtocol> MakeBoundedProtocol(
    const std::shared_ptr<apache::thrift::transport::TTransport>& socket);

}  // namespace protocol
}  // namespace vell

#endif  // VELL_SDK_PROTOCOL_BOUNDED_PROTOCOL_H_

// The bytes of an HTTP CONNECT handshake: the request the tunnel sends and the reading of the
// proxy's reply header. Pure functions; any thread may call.
#ifndef SDK_SRC_PROXY_PROXY_HANDSHAKE_H_
#define SDK_SRC_PROXY_PROXY_HANDSHAKE_H_

#include <cstddef>
#include <string>

namespace vell {

// The longest reply header the tunnel reads.
constexpr size_t kMaxProxyReplyHeader = 4096;

// Standard Base64 (RFC 4648 alphabet, '=' fill).
std::string Base64Encode(const std::string& bytes);

// "CONNECT <address>:<port> HTTP/1.1\r\n", the Basic authorisation line only when both `user`
// and `password` are non-empty, then "\r\n". IPv6 addresses go without brackets.
std::string BuildConnectRequest(const std::string& address, int port, const std::string& user,
                                const std::string& password);

enum class ProxyReply {
  kNeedMore,     // no complete header yet, and room for more
  kEstablished,  // a complete header that holds "200 Connection established"
  kRefused,      // a complete header without it, or no header within the size limit
};

// Reads the first `size` bytes received from the proxy. For a complete header,
// `header_length` is set to its length including the blank line that ends it; the bytes after
// it belong to the destination.
ProxyReply ReadProxyReply(const char* data, size_t size, size_t* header_length);

}  // namespace vell

#endif  // SDK_SRC_PROXY_PROXY_HANDSHAKE_H_

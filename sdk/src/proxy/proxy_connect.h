// The process-wide replacement of the C library's `connect` that tunnels TCP connections
// through an HTTP proxy with CONNECT.
//
// Until PublishProxySettings has run, ProxyConnect is the C library's `connect`. Afterwards a
// stream connect to any destination but 127.0.0.1 is made to the proxy instead, the CONNECT
// handshake runs (bounded to 10 s), and the caller gets a socket whose next bytes are the
// destination's. When the tunnel cannot be set up the socket is connected directly, and the
// caller sees that result. Datagram sockets and non-IP families (local channels, D-Bus, X11)
// always pass straight through, silently.
//
// The settings are an immortal record, written once before an atomic flag: the replacement
// may run on any thread at any time, also during process exit, and never takes a lock.
#ifndef SDK_SRC_PROXY_PROXY_CONNECT_H_
#define SDK_SRC_PROXY_PROXY_CONNECT_H_

#include <sys/socket.h>

#include <string>

namespace vell {

struct ProxySettings {
  std::string host;  // dotted IPv4
  int port = 0;
  std::string user;
  std::string password;
};

// Makes the replacement tunnel with `settings`. Only the first call takes effect.
void PublishProxySettings(const ProxySettings& settings);

// The replacement, with `connect`'s signature.
int ProxyConnect(int socket, const sockaddr* address, socklen_t length);

// The C library's own `connect`, looked up once.
int RealConnect(int socket, const sockaddr* address, socklen_t length);

}  // namespace vell

#endif  // SDK_SRC_PROXY_PROXY_CONNECT_H_

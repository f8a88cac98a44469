/*
 * Sends a TCP connect to an HTTP proxy instead and hands the caller its own socket with the tunnel
 * already open. ProxyConnect filters out the calls it does not tunnel, connects the socket to the
 * proxy, waits if that connect is pending and runs the handshake; when one of these steps fails,
 * RealConnect gets the caller's own arguments. The settings reach all threads through one atomic
 * pointer, which PublishProxySettings sets at most once. The handshake peeks before it reads, so
 * destination bytes that arrive together with the reply header stay in the socket.
 */
#include "proxy/proxy_connect.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/logging.h"
#include "proxy/proxy_handshake.h"

namespace vell {
namespace {

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

// Applies separately to the wait for a pending connect and to the wait for the reply, so the two
// together can take up to 20000 ms.
constexpr int kTunnelTimeoutMs = 10000;

// Null until the tunnel is published. The release on publishing and the acquire on loading make
// sure that a thread which sees the pointer also sees the finished strings behind it.
std::atomic<const ProxySettings*> g_settings{nullptr};

// Keeps errno across logging, so a caller's error checks see the socket call's errno.
class ErrnoKeeper {
 public:
  // Takes errno at construction, so it has to be declared before anything that may change the
  // value, such as a log line or a poll.
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

bool IsStreamSocket(int socket) {
  int type = 0;
  socklen_t size = sizeof(type);
  // SO_TYPE reports the bare type without the non-blocking flag, so equality also holds for
  // non-blocking sockets. A descriptor that cannot be queried counts as no stream.
  return getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// The destination's address text and port; false for an empty address or port 0.
bool ReadDestination(const sockaddr* address, socklen_t length, std::string* text, int* port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  // The length is checked before the cast is read, so a caller's short buffer is not read past its
  // end; it lands in the last branch and gives false.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof(buffer)))
      return false;
    *port = ntohs(v4->sin_port);
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof(buffer)))
      return false;
    *port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  *text = buffer;
  return !text->empty() && *port != 0;
}

// The proxy's address in the socket's own family (v4-mapped on an IPv6 socket).
bool ProxyAddress(const ProxySettings& settings, sa_family_t family, sockaddr_storage* storage,
                  socklen_t* length) {
  in_addr v4{};
  // Takes dotted IPv4 text and looks up no names: for a host name the result is false and the
  // caller connects directly.
  if (inet_pton(AF_INET, settings.host.c_str(), &v4) != 1)
    return false;
  // The mapped address below relies on this zero fill for its bytes 0 to 9.
  std::memset(storage, 0, sizeof(*storage));
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(settings.port));
    v6->sin6_addr.s6_addr[10] = 0xFF;
    v6->sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6->sin6_addr.s6_addr[12], &v4, sizeof(v4));
    *length = sizeof(sockaddr_in6);
  } else {
    auto* v4_address = reinterpret_cast<sockaddr_in*>(storage);
    v4_address->sin_family = AF_INET;
    v4_address->sin_port = htons(static_cast<uint16_t>(settings.port));
    v4_address->sin_addr = v4;
    *length = sizeof(sockaddr_in);
  }
  return true;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative timeout as an endless wait. 0 makes it check
  // once and return.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until a non-blocking connect to the proxy has completed without error.
bool WaitConnected(int socket) {
  pollfd entry{socket, POLLOUT, 0};
  const int ready = poll(&entry, 1, kTunnelTimeoutMs);
  if (ready < 0) {
    const int error = errno;
    LOG(ERROR) << "select() failed with error: " << error;
    return false;
  }
  if (ready == 0) {
    LOG(ERROR) << "select() timed out";
    return false;
  }
  int error = 0;
  socklen_t size = sizeof(error);
  // A socket also turns writable when its connect has failed, so the outcome has to be read from
  // SO_ERROR.
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Takes exactly `count` bytes that are already waiting on the socket.
bool Consume(int socket, size_t count) {
  // `count` must not exceed this buffer, since recv is given `count` as its limit. Handshake keeps
  // to that: it peeks into a buffer of the same size.
  char buffer[kMaxProxyReplyHeader];
  while (count > 0) {
    const ssize_t taken = recv(socket, buffer, count, 0);
    if (taken <= 0)
      return false;
    count -= static_cast<size_t>(taken);
  }
  return true;
}

// Sends the CONNECT request and reads the reply header, leaving every byte after it to the
// caller. The whole reply must come within the tunnel's time bound.
bool Handshake(int socket, const ProxySettings& settings, const std::string& destination,
               int port) {
  const std::string request =
      BuildConnectRequest(destination, port, settings.user, settings.password);
  // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the proxy into an
  // error return instead of a SIGPIPE that could end the process.
  if (send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return false;
  // One deadline for the whole reply: a proxy that sends byte by byte does not get a fresh 10000
  // ms for each piece.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kTunnelTimeoutMs);
  char reply[kMaxProxyReplyHeader];
  size_t consumed = 0;  // header bytes taken off the socket so far, kept in `reply`
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    if (poll(&entry, 1, RemainingMs(deadline)) <= 0)
      return false;
    const ssize_t peeked =
        recv(socket, reply + consumed, sizeof(reply) - consumed, MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0)
      return false;
    const size_t seen = consumed + static_cast<size_t>(peeked);
    size_t header_length = 0;
    switch (ReadProxyReply(reply, seen, &header_length)) {
      case ProxyReply::kNeedMore:
        // Without an end mark all peeked bytes belong to the header. Taking them off makes the
        // next poll wait for new data instead of returning at once for the old. A full buffer
        // gives kRefused, so the next peek has room.
        if (!Consume(socket, static_cast<size_t>(peeked)))
          return false;
        consumed = seen;
        continue;
      case ProxyReply::kEstablished:
        // `header_length` counts from the first reply byte, so what was taken earlier is
        // subtracted. A 50-byte header whose first 29 bytes are gone leaves 21 to take.
        return Consume(socket, header_length - consumed);
      case ProxyReply::kRefused:
        // Without a complete header `header_length` is still 0, and the subtraction would wrap
        // around.
        if (header_length > consumed)
          Consume(socket, header_length - consumed);
        return false;
    }
  }
}

bool IsDirectDestination(const std::string& destination) {
  return destination == "127.0.0.1" || destination == "::ffff:127.0.0.1";
}

}  // namespace

void PublishProxySettings(const ProxySettings& settings) {
  if (g_settings.load(std::memory_order_acquire))
    return;
  // Never freed: the replacement may run on any thread until the process has ended.
  const auto* record = new ProxySettings(settings);
  const ProxySettings* expected = nullptr;
  // Of several threads that got past the check above, one wins here. The losers' records were
  // never visible to others, so they can be deleted.
  if (!g_settings.compare_exchange_strong(expected, record, std::memory_order_acq_rel))
    delete record;
}

int RealConnect(int socket, const sockaddr* address, socklen_t length) {
  // RTLD_NEXT searches the modules after this one, so a `connect` exported by this module is not
  // found and cannot call itself. If nothing is found, the raw system call does the work with the
  // same errno convention.
  static const auto real = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
  if (!real)
    return static_cast<int>(syscall(SYS_connect, socket, address, length));
  return real(socket, address, length);
}

int ProxyConnect(int socket, const sockaddr* address, socklen_t length) {
  const ProxySettings* settings = g_settings.load(std::memory_order_acquire);
  if (!settings || settings->host.empty() || settings->port < 1 || !address)
    return RealConnect(socket, address, length);
  // The family is tested first, so local sockets cost no extra system call.
  if ((address->sa_family != AF_INET && address->sa_family != AF_INET6) ||
      !IsStreamSocket(socket))
    return RealConnect(socket, address, length);

  std::string destination;
  int port = 0;
  {
    ErrnoKeeper keep_errno;
    if (!ReadDestination(address, length, &destination, &port)) {
      LOG(ERROR) << "failed to get ip and port from sockaddr";
      return RealConnect(socket, address, length);
    }
    LOG(INFO) << "detour connect to " << destination << ":" << port;
  }
  if (IsDirectDestination(destination))
    return RealConnect(socket, address, length);

  sockaddr_storage proxy{};
  socklen_t proxy_length = 0;
  if (ProxyAddress(*settings, address->sa_family, &proxy, &proxy_length)) {
    bool connected = RealConnect(socket, reinterpret_cast<sockaddr*>(&proxy), proxy_length) == 0;
    // EINPROGRESS comes from a non-blocking socket. errno has to be read before any other call can
    // change it.
    if (!connected && errno == EINPROGRESS) {
      ErrnoKeeper keep_errno;
      connected = WaitConnected(socket);
    }
    if (connected) {
      ErrnoKeeper keep_errno;
      // A non-blocking socket gets 0 here too, not EINPROGRESS, since the tunnel is complete by
      // now.
      if (Handshake(socket, *settings, destination, port))
        return 0;
    }
  }
  // After a failed connect to the proxy this is a direct attempt on the same socket. After a
  // failed handshake the socket is still connected to the proxy, and the call reports EISCONN.
  return RealConnect(socket, address, length);
}

}  // namespace vell

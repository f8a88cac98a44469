// Test equipment for the proxy tunnel: a fake HTTP proxy on 127.0.0.1 and plain destination
// servers on other loopback addresses. Header only.
//
// The proxy answers each accepted connection with the next scripted reply (by default
// "HTTP/1.1 200 Connection established"), records the request bytes, and then relays to the
// requested destination. Its own outgoing connects use the raw system call, so the tunnel under
// test never sees them. A destination server writes its greeting ("D" by default) to every
// connection it accepts.
#ifndef SDK_SRC_PROXY_TESTS_FAKE_PROXY_H_
#define SDK_SRC_PROXY_TESTS_FAKE_PROXY_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vell_test {

// Skips the C library's `connect` and with it the patched call slots, so the fake proxy's own
// connections are not sent back into the tunnel.
inline int RawConnect(int socket, const sockaddr* address, socklen_t length) {
  return static_cast<int>(syscall(SYS_connect, socket, address, length));
}

// A listening TCP socket on `address` (IPv4 or IPv6 text), port chosen by the system.
inline int Listen(const std::string& address, int* port, int backlog = 16) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A colon occurs in IPv6 text but not in dotted IPv4.
  int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    length = sizeof(*v4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    length = sizeof(*v6);
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // The port in `storage` is still 0, which lets the system pick a free one. On failure `*port`
  // stays unchanged and the result is -1.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  // Overwrites `storage` with the bound address, the one place where the chosen port can be read.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  *port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                            : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return fd;
}

// `length` is set to the size of the family's own structure, not of the larger storage, so the
// pair can go straight into connect.
inline sockaddr_storage Address(const std::string& address, int port, socklen_t* length) {
  sockaddr_storage storage{};
  if (address.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
    *length = sizeof(*v4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    *length = sizeof(*v6);
  }
  return storage;
}

// Reads up to `n` bytes, waiting at most `timeout_ms` for the first.
inline std::string ReadSome(int fd, size_t n, int timeout_ms = 5000) {
  pollfd entry{fd, POLLIN, 0};
  // A timeout, a closed connection and a receive error all give an empty string; callers cannot
  // tell them apart.
  if (poll(&entry, 1, timeout_ms) <= 0)
    return {};
  std::string bytes(n, '\0');
  ssize_t got = recv(fd, bytes.data(), n, 0);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

struct ConnectResult {
  int result = 0;
  // The errno after the call. It has a meaning only when `result` is not 0.
  int error = 0;
  // Empty after a failed connect, and also when nothing arrived within ReadSome's 5000 ms.
  std::string first_bytes;
};

// A blocking TCP connect through the calling module's own call slot, then the first byte read.
inline ConnectResult ConnectTo(const std::string& address, int port) {
  socklen_t length = 0;
  sockaddr_storage destination = Address(address, port, &length);
  int fd = socket(destination.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ConnectResult outcome;
  outcome.result = ::connect(fd, reinterpret_cast<sockaddr*>(&destination), length);
  // Saved at once, since reading and closing below may change errno.
  outcome.error = errno;
  if (outcome.result == 0)
    outcome.first_bytes = ReadSome(fd, 1);
  close(fd);
  return outcome;
}

class DestinationServer {
 public:
  explicit DestinationServer(const std::string& address, std::string greeting = "D")
      : greeting_(std::move(greeting)) {
    // Without a listener no thread is started, so a test has to check ok() before it relies on the
    // server.
    fd_ = Listen(address, &port_);
    if (fd_ >= 0)
      thread_ = std::thread([this] { Run(); });
  }
  // The thread must have ended before the listener is closed, or Run would poll a closed
  // descriptor whose number may already belong to another socket.
  ~DestinationServer() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void Run() {
    std::vector<int> peers;
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      // The 20 ms wait bounds how long the destructor waits for the thread to see `stop_`.
      if (poll(&entry, 1, 20) <= 0)
        continue;
      int peer = accept(fd_, nullptr, nullptr);
      if (peer < 0)
        continue;
      ++accepted_;
      send(peer, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
      // Connections stay open until the server stops, so a client can read the greeting late
      // without meeting the end of the stream first.
      peers.push_back(peer);
    }
    for (int peer : peers)
      close(peer);
  }

  std::string greeting_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class FakeProxy {
 public:
  struct Reply {
    std::vector<std::string> pieces;  // written one after the other, 50 ms apart
    bool relay = true;                // then relay to the destination
    bool silent = false;              // accept, read the request, say nothing
  };

  // `relay` keeps its default of true, so the client reaches the destination's greeting through
  // the tunnel.
  static Reply Established() { return Reply{{"HTTP/1.1 200 Connection established\r\n\r\n"}}; }

  FakeProxy() {
    fd_ = Listen("127.0.0.1", &port_);
    thread_ = std::thread([this] { Run(); });
  }
  // The accept thread is joined first because it is the one that adds to `relays_` and `open_`.
  // After the relays have ended too, both lists are stable without the lock and no thread uses the
  // descriptors being closed.
  ~FakeProxy() {
    stop_ = true;
    thread_.join();
    for (auto& relay : relays_)
      relay.join();
    for (int fd : open_)
      close(fd);
    close(fd_);
  }
  int port() const { return port_; }

  // Each accepted connection takes one reply, in order. With the script empty, Serve answers with
  // Established().
  void Script(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(reply));
  }
  // Returns a copy made under the lock, because the accept thread may append at the same moment.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Waits for `count` requests.
  bool WaitRequests(size_t count, int timeout_ms = 5000) const {
    // `count` is the total since the proxy was created, not the number of new requests.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Requests().size() >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0)
        continue;
      int peer = accept(fd_, nullptr, nullptr);
      if (peer < 0)
        continue;
      Serve(peer);
    }
  }

  // Runs on the accept thread, so a second client waits until the reply to the first is written,
  // including the 50 ms pauses.
  void Serve(int peer) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      // Reads one byte at a time so that nothing behind the blank line is taken; such bytes are
      // for the relay. 2000 ms without a byte end the reading, and what has arrived is recorded.
      std::string part = ReadSome(peer, 1, 2000);
      if (part.empty())
        break;
      request += part;
    }
    Reply reply = Established();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the reply is sent, so a client whose tunnel is open finds its request in
      // the list.
      requests_.push_back(request);
      open_.push_back(peer);
      if (!script_.empty()) {
        reply = script_.front();
        script_.pop_front();
      }
    }
    // The connection stays open in `open_`, so the client sees silence rather than an end of
    // stream.
    if (reply.silent)
      return;
    for (size_t i = 0; i < reply.pieces.size(); ++i) {
      // The pause gives the client time to read the first piece alone and so to meet an incomplete
      // header.
      if (i > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      send(peer, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL);
    }
    if (!reply.relay)
      return;
    // "CONNECT <address>:<port> HTTP/1.1": the address is everything before the last ':'.
    const size_t start = std::strlen("CONNECT ");
    const size_t end = request.find(' ', start);
    const std::string target = request.substr(start, end - start);
    // "::1:4000" splits into "::1" and 4000. Searching from the front would cut the IPv6 address
    // at its first colon.
    const size_t colon = target.rfind(':');
    socklen_t length = 0;
    sockaddr_storage address =
        Address(target.substr(0, colon), std::stoi(target.substr(colon + 1)), &length);
    int upstream = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The success reply is already out at this point, so an unreachable destination leaves the
    // client with an open but silent tunnel.
    if (RawConnect(upstream, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      close(upstream);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(upstream);
    // The descriptors are captured by value because Serve's locals end before the thread does. The
    // thread takes no lock, so it can be started while `mutex_` is held.
    relays_.emplace_back([this, peer, upstream] {
      while (!stop_) {
        pollfd entries[2] = {{peer, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (poll(entries, 2, 20) <= 0)
          continue;
        for (int i = 0; i < 2; ++i) {
          // POLLHUP is let through as well, so that recv returns 0 for a closed side and ends the
          // relay.
          if (!(entries[i].revents & (POLLIN | POLLHUP)))
            continue;
          char buffer[4096];
          ssize_t got = recv(entries[i].fd, buffer, sizeof(buffer), 0);
          if (got <= 0)
            return;
          // Entry 0 is the client and entry 1 the destination; what one sends goes to the other.
          send(i == 0 ? upstream : peer, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        }
      }
    });
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::deque<Reply> script_;
  std::vector<std::string> requests_;
  // Both ends of every relay are kept here and closed in the destructor, not by the relay, so a
  // descriptor number is not reused while a relay may still poll it.
  std::vector<int> open_;
  std::vector<std::thread> relays_;
  std::thread thread_;
};

}  // namespace vell_test

#endif  // SDK_SRC_PROXY_TESTS_FAKE_PROXY_H_

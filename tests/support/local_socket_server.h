// A small listening Unix-domain socket for tests of the local channels: the test plays the
// device service's end. Header only.
//
//   vell_test::LocalSocketServer server(vell_test::IpcDir() + "/vell.pilot");
//   ... client connects ...
//   int peer = server.Accept();
//   vell_test::WriteAll(peer, bytes.data(), bytes.size());
//
// The server owns the accepted descriptors and closes them, and removes the socket file,
// when it is destroyed. Accept and ClosePeer belong to one thread; WriteAll and ReadExactly
// may run on any thread.
#ifndef TESTS_SUPPORT_LOCAL_SOCKET_SERVER_H_
#define TESTS_SUPPORT_LOCAL_SOCKET_SERVER_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vell_test {

// Sends every byte (no SIGPIPE); false when the peer has gone.
inline bool WriteAll(int fd, const void* data, size_t n) {
  const char* next = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t sent = send(fd, next, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    next += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads exactly `n` bytes, waiting at most `timeout_ms` for each part; shorter on EOF or
// time-out.
inline std::vector<uint8_t> ReadExactly(int fd, size_t n, int timeout_ms = 10000) {
  std::vector<uint8_t> bytes(n);
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
      break;
    const ssize_t r = recv(fd, bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

// Whether `fd` has bytes to read (or EOF) within `timeout_ms`.
inline bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

class LocalSocketServer {
 public:
  explicit LocalSocketServer(const std::string& path, int backlog = 8) : path_(path) {
    unlink(path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listen_fd_ < 0 || path_.size() >= sizeof(address.sun_path))
      return;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listen_fd_, backlog) != 0) {
      close(listen_fd_);
      listen_fd_ = -1;
    }
  }

  ~LocalSocketServer() {
    for (int fd : peers_)
      close(fd);
    if (listen_fd_ >= 0)
      close(listen_fd_);
    unlink(path_.c_str());
  }

  LocalSocketServer(const LocalSocketServer&) = delete;
  LocalSocketServer& operator=(const LocalSocketServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The next connected client, or -1 when none arrives within `timeout_ms`.
  int Accept(int timeout_ms = 10000) {
    if (!Readable(listen_fd_, timeout_ms))
      return -1;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
      peers_.push_back(fd);
    return fd;
  }

  // Whether a client waits to be accepted.
  bool HasPendingClient(int timeout_ms = 0) { return Readable(listen_fd_, timeout_ms); }

  // Closes one accepted client: the client then sees the end of the stream.
  void ClosePeer(int fd) {
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
      if (*it == fd) {
        close(fd);
        peers_.erase(it);
        return;
      }
    }
  }

  // Closes the listening socket (the file stays, so a connect meets ECONNREFUSED).
  void StopListening() {
    if (listen_fd_ >= 0)
      close(listen_fd_);
    listen_fd_ = -1;
  }

 private:
  std::string path_;
  int listen_fd_ = -1;
  std::vector<int> peers_;
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_LOCAL_SOCKET_SERVER_H_

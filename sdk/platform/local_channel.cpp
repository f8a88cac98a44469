/*
 * Opens a Unix stream socket to a path, verifies the user id of the peer, and then moves bytes
 * with blocking calls. Connect hands out a channel only after every check has passed. The
 * descriptor belongs to the object from the moment it is wrapped, and only the destructor closes
 * it; Shutdown merely ends the traffic.
 */
#include "platform/local_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vell {
namespace platform {
namespace {

std::string ErrnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<LocalChannel> LocalChannel::Connect(const std::string& path,
                                                    BusyPolicy busy,
                                                    std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path) ||
      path.find('\0') != std::string::npos) {
    if (error)
      *error = "invalid socket path " + path;
    return nullptr;
  }
  // The address was zeroed above and the path is shorter than sun_path, so a terminator follows
  // the copied bytes.
  std::memcpy(address.sun_path, path.data(), path.size());

  // A non-blocking connect fails with EAGAIN instead of queueing behind a full backlog.
  const int type = SOCK_STREAM | SOCK_CLOEXEC | (busy == BusyPolicy::kFail ? SOCK_NONBLOCK : 0);
  const int fd = socket(AF_UNIX, type, 0);
  if (fd < 0) {
    if (error)
      *error = ErrnoText("socket", errno);
    return nullptr;
  }
  // From here each early return closes the socket through the destructor. The error text is built
  // before that, while errno still belongs to the failed call.
  std::unique_ptr<LocalChannel> channel(new LocalChannel(fd));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (error)
      *error = ErrnoText("connect " + path, errno);
    return nullptr;
  }
  // Non-blocking mode was wanted for connect alone. Left on, Send and Receive would fail with
  // EAGAIN instead of waiting.
  if (busy == BusyPolicy::kFail) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      if (error)
        *error = ErrnoText("fcntl", errno);
      return nullptr;
    }
  }
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    if (error)
      *error = ErrnoText("SO_PEERCRED", errno);
    return nullptr;
  }
  if (peer.uid != geteuid()) {
    if (error)
      *error = "peer of " + path + " runs as uid " + std::to_string(peer.uid);
    return nullptr;
  }
  return channel;
}

LocalChannel::~LocalChannel() {
  close(fd_);
}

// The kernel may take only part of the data, so the loop goes on with the rest. After a failure,
// some bytes may already have been sent.
bool LocalChannel::Send(const void* data, size_t n) {
  const char* next = static_cast<const char*>(data);
  size_t left = n;
  while (left > 0) {
    const ssize_t sent = send(fd_, next, left, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    next += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

ssize_t LocalChannel::Receive(void* buffer, size_t n) {
  if (n == 0)
    return 0;
  for (;;) {
    const ssize_t got = recv(fd_, buffer, n, 0);
    if (got > 0)
      return got;
    if (got < 0 && errno == EINTR)
      continue;
    // A result of 0 means the peer closed its end, and it is reported like an error; 0 is kept for
    // empty requests.
    return -1;
  }
}

void LocalChannel::Shutdown() {
  shutdown(fd_, SHUT_RDWR);
}

}  // namespace platform
}  // namespace vell

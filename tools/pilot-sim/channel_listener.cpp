/*
 * Serves a Unix-domain socket with one accept thread and one thread per client. Start() claims the
 * path and launches AcceptLoop(), which polls the listening socket together with a wake pipe,
 * admits clients and collects finished ones. The listener's mutex_ guards the peer list and the
 * done_ flags, while each peer's own mutex guards its closed state. A descriptor is shut down
 * first and closed only after its session thread has been joined. Stop() also cleans up after a
 * Start() that failed halfway.
 */
#include "channel_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pilot_sim {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // A path as long as sun_path is refused because the terminating zero needs a byte; the memset
  // above supplies that zero. With the 108 bytes of Linux, 107 characters still fit.
  if (path.empty() || path.size() >= sizeof(address->sun_path))
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// Tells a live server from a leftover file by connecting: a socket file that nobody listens on
// refuses the connection. A live server sees a client that leaves at once.
bool SomeoneListens(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

bool PeerIsOurUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  // A failed query counts as a foreign user, so the client is turned away.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return false;
  return credentials.uid == geteuid();
}

}  // namespace

bool ChannelPeer::Send(const void* data, size_t n) {
  const char* next = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t sent = send(fd_, next, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    // send may take only part of the data: if 4 of 10 bytes go out, the next round starts 4
    // further on with 6 left.
    next += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

ssize_t ChannelPeer::Receive(void* buffer, size_t n) {
  for (;;) {
    const ssize_t got = recv(fd_, buffer, n, 0);
    if (got < 0 && errno == EINTR)
      continue;
    // recv reports the end of the stream as 0; folding it into -1 leaves callers one value to
    // test.
    return got > 0 ? got : -1;
  }
}

void ChannelPeer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_)
    return;
  closed_ = true;
  // Shutdown wakes a session thread blocked in send or recv but keeps the descriptor number taken.
  // Closing it here could let the number be reused while that thread still works with it.
  shutdown(fd_, SHUT_RDWR);
  closed_changed_.notify_all();
}

bool ChannelPeer::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

bool ChannelPeer::Wait(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate absorbs spurious wake-ups and is checked before sleeping, so a peer that is
  // already closed returns false without waiting.
  return !closed_changed_.wait_for(lock, duration, [this] { return closed_; });
}

ChannelListener::~ChannelListener() {
  Stop();
}

bool ChannelListener::Start(const std::string& path, Session session, std::string* error) {
  sockaddr_un address;
  if (!MakeAddress(path, &address)) {
    *error = "the socket path does not fit a socket address: " + path;
    return false;
  }
  struct stat info;
  // lstat looks at the path itself, so a symbolic link counts as something other than a socket and
  // is left alone.
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      *error = "not a socket, left alone: " + path;
      return false;
    }
    if (SomeoneListens(address)) {
      *error = "another simulator serves " + path;
      return false;
    }
    // bind fails while the file exists, so the stale one has to go first.
    unlink(path.c_str());
  }
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a channel socket: ") + std::strerror(errno);
    Stop();
    return false;
  }
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  // Set only once bind has created the file. Stop() unlinks whatever path_ names, so an earlier
  // failure must leave it empty.
  path_ = path;
  // The mode is narrowed before listen, so no client can connect while the file still has its
  // wider permissions.
  if (chmod(path.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  session_ = std::move(session);
  // Started last, because the loop reads the descriptors and session_ without a lock.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ChannelListener::Stop() {
  if (accept_thread_.joinable()) {
    const char wake = 1;
    while (write(wake_pipe_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    accept_thread_.join();
  }
  std::list<std::unique_ptr<ChannelPeer>> peers;
  {
    // The list is taken out and the lock released before joining: a session thread needs this
    // mutex to set done_, so joining under it would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    peers.swap(peers_);
  }
  // All peers are closed before the first join, so the sessions wind down side by side.
  for (const auto& peer : peers)
    peer->Close();
  for (const auto& peer : peers) {
    peer->thread_.join();
    close(peer->fd_);
  }
  for (int* fd : {&listen_fd_, &wake_pipe_[0], &wake_pipe_[1]}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) {
    unlink(path_.c_str());
    path_.clear();
  }
}

void ChannelListener::ClosePeers() {
  // The lock keeps the accept thread from reaping a peer during the loop. The peers stay listed
  // until their sessions return, and new clients are still accepted.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& peer : peers_)
    peer->Close();
}

void ChannelListener::AcceptLoop() {
  for (;;) {
    // revents starts at 0, so after an interrupted poll the tests below see no event.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // The time-out only paces the reaping of finished sessions.
    const int ready = poll(fds, 2, 1000);
    if (ready < 0 && errno != EINTR)
      return;
    if (fds[1].revents != 0)
      return;
    // Finished peers count towards kMaxPeers until they are reaped, so this runs before a new
    // client is judged.
    ReapDonePeers();
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0)
      continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!PeerIsOurUser(fd) || peers_.size() >= kMaxPeers) {
      close(fd);
      continue;
    }
    auto peer = std::make_unique<ChannelPeer>(fd, ++last_number_);
    ChannelPeer* raw = peer.get();
    peers_.push_back(std::move(peer));
    // The thread is stored while mutex_ is held, and the new thread needs that mutex to set done_.
    // So the reaper can never find a finished peer whose thread_ is not yet assigned. `raw` stays
    // valid because the peer is destroyed only after the join.
    raw->thread_ = std::thread([this, raw] {
      session_(raw);
      // Lets the client see the end of the stream now; the descriptor itself is closed later, when
      // the peer is reaped.
      raw->Close();
      std::lock_guard<std::mutex> done_lock(mutex_);
      raw->done_ = true;
    });
  }
}

void ChannelListener::ReapDonePeers() {
  std::list<std::unique_ptr<ChannelPeer>> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if ((*it)->done_) {
        done.push_back(std::move(*it));
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so other users of the peer list do not wait for a thread to exit.
  for (const auto& peer : done) {
    peer->thread_.join();
    close(peer->fd_);
  }
}

}  // namespace pilot_sim

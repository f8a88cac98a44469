#include "control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
  if (path.empty() || path.size() >= sizeof(address->sun_path))
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// True when a server accepts connections on `path` right now.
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
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return false;
  return credentials.uid == geteuid();
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ControlServer::~ControlServer() {
  Stop();
}

bool ControlServer::Start(const std::string& path, Handler handler, std::string* error) {
  sockaddr_un address;
  if (!MakeAddress(path, &address)) {
    *error = "the control socket path does not fit a socket address: " + path;
    return false;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      *error = "not a socket, left alone: " + path;
      return false;
    }
    if (SomeoneListens(address)) {
      *error = "another simulator serves " + path;
      return false;
    }
    unlink(path.c_str());
  }
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    *error = std::string("cannot create the control socket: ") + std::strerror(errno);
    Stop();
    return false;
  }
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    Stop();
    unlink(path.c_str());
    return false;
  }
  path_ = path;
  handler_ = std::move(handler);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ControlServer::Stop() {
  if (accept_thread_.joinable()) {
    const char wake = 1;
    while (write(wake_pipe_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    accept_thread_.join();
  }
  std::list<std::unique_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    clients.swap(clients_);
    for (const auto& client : clients)
      shutdown(client->fd, SHUT_RDWR);
  }
  for (const auto& client : clients) {
    client->thread.join();
    close(client->fd);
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

void ControlServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents != 0)
      return;
    ReapDoneClients();
    if ((fds[0].revents & POLLIN) == 0)
      continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!PeerIsOurUser(fd) || clients_.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    Client* raw = client.get();
    clients_.push_back(std::move(client));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void ControlServer::Serve(Client* client) {
  std::string pending;
  char buffer[1024];
  bool open = true;
  while (open) {
    const ssize_t n = recv(client->fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while (open && (end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const ControlReply reply = handler_(line);
      std::string text;
      for (const std::string& reply_line : reply.lines)
        text += reply_line + "\n";
      open = SendAll(client->fd, text);
      if (reply.after == ControlReply::After::kCrash) {
        // A crash leaves everything behind on purpose: sockets, files, threads.
        kill(getpid(), SIGKILL);
      } else if (reply.after == ControlReply::After::kQuit) {
        kill(getpid(), SIGTERM);
      }
    }
    if (pending.size() > kMaxLineBytes) {
      SendAll(client->fd, "error line longer than " + std::to_string(kMaxLineBytes) + " bytes\n");
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  client->done = true;
}

void ControlServer::ReapDoneClients() {
  std::list<std::unique_ptr<Client>> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->done) {
        done.push_back(std::move(*it));
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& client : done) {
    client->thread.join();
    close(client->fd);
  }
}
}  // namespace pilot_sim

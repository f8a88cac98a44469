/*
 * Runs a loopback HTTP server whose accept thread gives each admitted connection a thread of its
 * own. That thread reads one request, finds the desk or the patrol view, and sends painted frames
 * until a send fails, a picture comes out empty or the server stops. The mutex guards the client
 * list and the stopping flag. A stream is ended by shutting its socket down; the descriptor is
 * closed only after its thread is joined, so no thread can use a number the system has already
 * given out again.
 */
#include "mjpeg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "classroom.h"

namespace pilot_sim {
namespace {

constexpr int kListenBacklog = 16;
constexpr int kAcceptPollMs = 200;

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a client that has
    // gone away a failed send instead of a SIGPIPE.
    const ssize_t result = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR)
      continue;
    if (result <= 0)
      return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

// Reads up to the blank line that ends the request head; false on time-out, close or a
// head larger than the limit.
bool ReadRequestHead(int fd, std::string* head) {
  char chunk[1024];
  while (head->find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so the head can pass the limit by up to 1023 bytes when its last
    // chunk completes it.
    if (head->size() >= MjpegServer::kMaxRequestBytes)
      return false;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, MjpegServer::kRequestTimeoutMs) <= 0)
      return false;
    const ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
    if (got <= 0)
      return false;
    head->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool PercentDecode(const std::string& text, std::string* decoded) {
  decoded->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded->push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" at the end of the text fails.
    if (i + 2 >= text.size())
      return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0)
      return false;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. A plus sign is kept as it is.
    decoded->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::string StatusReply(const char* status) {
  return std::string("HTTP/1.0 ") + status +
         "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

MjpegServer::MjpegServer(const Scenario& scenario, const Classroom* classroom)
    : painter_(scenario), classroom_(classroom), frame_interval_(scenario.frame_interval_ms) {}

MjpegServer::~MjpegServer() {
  Stop();
}

bool MjpegServer::Start(int port, std::string* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot make the live stream socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    *error = "cannot serve live streams on 127.0.0.1:" + std::to_string(port) + ": " +
             std::strerror(errno);
    close(fd);
    return false;
  }
  // With port 0 the system picks the port, so the real one is read back for port().
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listen_fd_ = fd;
  {
    // Stop() leaves the flag set; clearing it before the thread starts lets the server run again.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void MjpegServer::Stop() {
  // Nothing is running, as when the destructor follows a Stop().
  if (listen_fd_ < 0)
    return;
  {
    // AcceptLoop checks the flag under this same lock before it adds a client, so none slips in
    // after the shutdowns. A shutdown also wakes a thread that is blocked on its socket.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const std::unique_ptr<Client>& client : clients_)
      shutdown(client->fd, SHUT_RDWR);
  }
  stop_changed_.notify_all();
  // The notify does not reach the accept thread's poll, so this can take up to kAcceptPollMs.
  accept_thread_.join();
  std::list<std::unique_ptr<Client>> clients;
  {
    // The list is taken out and joined without the lock, because a thread in WaitFrame() needs the
    // mutex to wake up.
    std::lock_guard<std::mutex> lock(mutex_);
    clients.swap(clients_);
  }
  for (const std::unique_ptr<Client>& client : clients) {
    client->thread.join();
    close(client->fd);
  }
  close(listen_fd_);
  listen_fd_ = -1;
}

size_t MjpegServer::ClientCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReapLocked();
}

size_t MjpegServer::ReapLocked() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    // Joining under the lock cannot deadlock here: `done` is set after Serve() has returned, and
    // the thread takes the mutex no more.
    if ((*it)->done) {
      (*it)->thread.join();
      close((*it)->fd);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  return clients_.size();
}

void MjpegServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_)
        return;
    }
    pollfd waiting{listen_fd_, POLLIN, 0};
    if (poll(&waiting, 1, kAcceptPollMs) <= 0)
      continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Reaping first frees the places of streams that have ended, so only running ones count
    // against the limit.
    if (stopping_ || ReapLocked() >= kMaxClients) {
      SendAll(fd, StatusReply("503 Service Unavailable"));
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    Client* own = client.get();
    clients_.push_back(std::move(client));
    // The thread may finish before this assignment does; the lock keeps ReapLocked() away until
    // `thread` is set. `own` stays valid because the client leaves the list only to be joined.
    own->thread = std::thread([this, own] {
      Serve(own);
      own->done = true;
    });
  }
}

size_t MjpegServer::CloseStreams() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t closed = 0;
  for (const std::unique_ptr<Client>& client : clients_) {
    // A client that is done but not yet reaped is neither touched nor counted.
    if (!client->done.load()) {
      shutdown(client->fd, SHUT_RDWR);
      ++closed;
    }
  }
  return closed;
}

bool MjpegServer::WaitFrame() {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate's value, so a stop that came before the wait ends it at once,
  // and a spurious wake-up does not cut the interval short.
  return !stop_changed_.wait_for(lock, frame_interval_, [this] { return stopping_; });
}

void MjpegServer::Serve(Client* client) {
  std::string head;
  if (!ReadRequestHead(client->fd, &head))
    return;
  // Only the first two words of the request line matter. A query stays part of the path, so
  // "/patrol?x" gets 404.
  std::istringstream request_line(head.substr(0, head.find("\r\n")));
  std::string method;
  std::string path;
  request_line >> method >> path;
  const std::string item_prefix = "/item/";
  int seat = -1;
  bool patrol = false;
  std::string item_id;
  if (method == "GET" && path == "/patrol") {
    patrol = true;
  } else if (method != "GET" || path.compare(0, item_prefix.size(), item_prefix) != 0 ||
             !PercentDecode(path.substr(item_prefix.size()), &item_id) ||
             !classroom_->SeatOf(item_id, &seat)) {
    SendAll(client->fd, StatusReply("404 Not Found"));
    return;
  }
  const std::string boundary = kBoundary;
  if (!SendAll(client->fd,
               "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + boundary +
                   "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n")) {
    return;
  }
  for (int64_t frame = 0;; ++frame) {
    const std::string jpeg =
        patrol ? painter_.ClassroomFrame(frame) : painter_.DeskFrame(seat, frame);
    const std::string part = "--" + boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
    // The wait comes after the send, so the first frame goes out at once. CloseStreams() shows up
    // here as a failed send.
    if (jpeg.empty() || !SendAll(client->fd, part) || !WaitFrame())
      return;
  }
}

}  // namespace pilot_sim

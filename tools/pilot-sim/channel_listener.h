// The listening end of one local channel: a Unix-domain stream socket in the IPC folder
// that serves each client on its own thread. Only peers of our own user id are served
// (SO_PEERCRED), at most kMaxPeers at once; others are closed at once.
//
//   ChannelListener listener;
//   listener.Start(path, [](ChannelPeer* peer) { ... peer->Send(...) ... }, &error);
//   listener.ClosePeers();  // every client sees the end of the stream
//   listener.Stop();        // joins every thread, unlinks the socket file
//
// A stale socket file at the path (no one accepts on it) is replaced at Start; Stop removes
// the file. Start, Stop and ClosePeers may run on any thread but not at the same time as
// each other (the owner serialises them). The session function runs on the peer's thread
// and returns when it is done with the peer; the listener closes the descriptor after that.
#ifndef TOOLS_PILOT_SIM_CHANNEL_LISTENER_H_
#define TOOLS_PILOT_SIM_CHANNEL_LISTENER_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pilot_sim {

// One accepted client. Send and Receive belong to the session thread; Close and Wait may
// be used from any thread.
class ChannelPeer {
 public:
  ChannelPeer(int fd, int number) : fd_(fd), number_(number) {}
  ChannelPeer(const ChannelPeer&) = delete;
  ChannelPeer& operator=(const ChannelPeer&) = delete;

  // Numbered 1, 2, 3, ... per listener in accept order.
  int number() const { return number_; }

  // True only when every byte was sent (never raises SIGPIPE).
  bool Send(const void* data, size_t n);
  // Blocks until data arrives: bytes read, or -1 at the end of the stream or after Close.
  ssize_t Receive(void* buffer, size_t n);

  // Ends both directions: the client sees the end of the stream, blocked calls fail.
  void Close();
  bool closed() const;
  // Sleeps for `duration`; false at once when the peer is or gets closed.
  bool Wait(std::chrono::milliseconds duration);

 private:
  friend class ChannelListener;

  const int fd_;
  const int number_;
  mutable std::mutex mutex_;
  std::condition_variable closed_changed_;
  bool closed_ = false;
  bool done_ = false;  // the session function returned; guarded by the listener's mutex
  std::thread thread_;
};

class ChannelListener {
 public:
  using Session = std::function<void(ChannelPeer* peer)>;

  static constexpr size_t kMaxPeers = 8;

  ChannelListener() = default;
  ~ChannelListener();
  ChannelListener(const ChannelListener&) = delete;
  ChannelListener& operator=(const ChannelListener&) = delete;

  // False, with a reason in `error`, when the path is too long, another server listens
  // there, something other than a socket is in the way, or the socket cannot be opened.
  bool Start(const std::string& path, Session session, std::string* error);
  void Stop();
  bool listening() const { return accept_thread_.joinable(); }

  void ClosePeers();

 private:
  void AcceptLoop();
  void ReapDonePeers();

  std::string path_;
  Session session_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int last_number_ = 0;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::list<std::unique_ptr<ChannelPeer>> peers_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CHANNEL_LISTENER_H_

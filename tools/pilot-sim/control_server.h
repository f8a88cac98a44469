// The control socket: a Unix-domain stream socket in the IPC folder that takes one command
// per line and answers each with zero or more lines and a final "ok ..." or "error ..."
// line (protocol in README.md). The socket itself is a ChannelListener: only peers of our
// own user id are served (SO_PEERCRED), each on its own thread, at most kMaxClients at once.
//
// Commands are handed to the handler on the client's thread, so the handler must be
// thread-safe. Start() and Stop() belong to one thread (the simulator's); Stop() ends every
// client, joins the threads and unlinks the socket file.
#ifndef TOOLS_PILOT_SIM_CONTROL_SERVER_H_
#define TOOLS_PILOT_SIM_CONTROL_SERVER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "channel_listener.h"

namespace pilot_sim {

// What one command line produced.
struct ControlReply {
  // What the process does once the reply is written.
  enum class After { kNothing, kCrash, kQuit };

  // Every line without its line end; the last one is "ok..." or "error ...".
  std::vector<std::string> lines;
  After after = After::kNothing;
};

class ControlServer {
 public:
  using Handler = std::function<ControlReply(const std::string& line)>;

  static constexpr size_t kMaxClients = ChannelListener::kMaxPeers;
  static constexpr size_t kMaxLineBytes = 4096;

  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on `path`. A stale socket file there (no one accepts on it) is replaced; a live
  // one, or any other kind of file, is refused with a reason in `error`.
  bool Start(const std::string& path, Handler handler, std::string* error);
  void Stop();

 private:
  void Serve(ChannelPeer* peer);

  Handler handler_;
  ChannelListener listener_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CONTROL_SERVER_H_

// The control socket: a Unix-domain stream socket in the IPC folder that takes one command
// per line and answers each with zero or more lines and a final "ok ..." or "error ..."
// line (protocol in README.md). Only peers of our own user id are served (SO_PEERCRED).
//
// One accept thread and one thread per client (at most kMaxClients at once); commands are
// handed to the handler on the client's thread, so the handler must be thread-safe.
// Start() and Stop() belong to one thread (the simulator's); Stop() ends every client,
// joins the threads and unlinks the socket file.
#ifndef TOOLS_PILOT_SIM_CONTROL_SERVER_H_
#define TOOLS_PILOT_SIM_CONTROL_SERVER_H_

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  static constexpr size_t kMaxClients = 8;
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
  struct Client {
    int fd = -1;
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };

  void AcceptLoop();
  void Serve(Client* client);
  void ReapDoneClients();

  std::string path_;
  Handler handler_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CONTROL_SERVER_H_

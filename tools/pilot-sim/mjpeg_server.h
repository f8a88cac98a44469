// The live streams: an HTTP server on 127.0.0.1 that serves GET /item/<item id> (the desk's
// camera view; the id percent-encoded as in the URLs StartItemLive hands out) and
// GET /patrol (the whole classroom) as MJPEG, multipart/x-mixed-replace, one JPEG every
// frame interval of the scenario. Unknown paths get 404; beyond kMaxClients streams at
// once a new client gets 503.
//
// One accept thread plus one thread per stream. Start() and Stop() belong to one thread
// (the simulator's); Stop() ends every stream and joins every thread. The port is bound
// with SO_REUSEADDR, so a copy started after a crash gets it back at once.
#ifndef TOOLS_PILOT_SIM_MJPEG_SERVER_H_
#define TOOLS_PILOT_SIM_MJPEG_SERVER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "live_painter.h"
#include "scenario.h"

namespace pilot_sim {

class Classroom;

class MjpegServer {
 public:
  static constexpr size_t kMaxClients = 8;
  static constexpr size_t kMaxRequestBytes = 8192;
  static constexpr int kRequestTimeoutMs = 5000;
  static constexpr char kBoundary[] = "vellframe";

  // `classroom` resolves item ids to desks and outlives the server.
  MjpegServer(const Scenario& scenario, const Classroom* classroom);
  ~MjpegServer();
  MjpegServer(const MjpegServer&) = delete;
  MjpegServer& operator=(const MjpegServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port) and starts accepting. False with a reason.
  bool Start(int port, std::string* error);
  int port() const { return port_; }
  void Stop();

  // Streams being served now.
  size_t ClientCount();

  // Ends every stream being served now, as a server that goes away would: each client sees the
  // end of its connection at once; the server goes on accepting. Returns how many it ended.
  size_t CloseStreams();

 private:
  struct Client {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Client* client);
  // Reaps the threads of clients that ended; returns how many still run.
  size_t ReapLocked();
  // Waits one frame interval; false when the server stops meanwhile.
  bool WaitFrame();

  const LivePainter painter_;
  const Classroom* const classroom_;
  const std::chrono::milliseconds frame_interval_;

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_MJPEG_SERVER_H_

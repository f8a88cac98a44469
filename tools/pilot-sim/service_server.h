// The Thrift server of the device service: a TThreadedServer on 127.0.0.1 with one thread
// and one handler per connection (RawReplyProcessor::Factory), buffered transport and the
// binary protocol with the same size limits as the library's side.
//
// Start() returns once the port is bound and listening (or binding failed); Stop() stops
// accepting, ends every connection and joins the threads. Call both from one thread (the
// simulator's); the destructor stops a running server. Unblock hung handlers first (the
// fault switches' Shutdown), since Stop() waits for every connection's thread.
#ifndef TOOLS_PILOT_SIM_SERVICE_SERVER_H_
#define TOOLS_PILOT_SIM_SERVICE_SERVER_H_

#include <memory>
#include <string>
#include <thread>

#include "sim_context.h"

namespace apache {
namespace thrift {
namespace server {
class TThreadedServer;
}  // namespace server
namespace transport {
class TServerSocket;
}  // namespace transport
}  // namespace thrift
}  // namespace apache

namespace pilot_sim {

class ServiceServer {
 public:
  explicit ServiceServer(const SimContext& context);
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port the system picks) with SO_REUSEADDR and serves
  // on a thread of its own. False, with a reason in `error`, when the port cannot be bound.
  bool Start(int port, std::string* error);

  // The bound port, after a successful Start().
  int port() const { return port_; }

  void Stop();

 private:
  const SimContext context_;
  std::shared_ptr<apache::thrift::transport::TServerSocket> socket_;
  std::shared_ptr<apache::thrift::server::TThreadedServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SERVICE_SERVER_H_

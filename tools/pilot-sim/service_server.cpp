/*
 * Runs a blocking Thrift server on its own thread while making Start() wait for a definite
 * outcome. The thread calls serve(), and a StartReporter passes the first event, listening or
 * failing, through a promise to the waiting Start(). Stop() ends serve(), joins the thread and
 * drops the server and socket, which also makes a second Stop() do nothing.
 */
#include "service_server.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <atomic>
#include <exception>
#include <future>

#include "PilotServiceV2.h"
#include "bounded_protocol.h"
#include "raw_reply_processor.h"

namespace pilot_sim {
namespace {

using apache::thrift::server::TServerEventHandler;

// Reports the outcome of the server's start once: listening (empty text) or the failure.
class StartReporter : public TServerEventHandler {
 public:
  // Call once, as a promise gives out its future a single time.
  std::future<std::string> Outcome() { return outcome_.get_future(); }

  void Report(const std::string& failure) {
    // A promise accepts one value and throws on a second. The exchange lets the first report
    // through and drops later ones, such as the one made when serve() returns after a normal stop.
    if (!reported_.exchange(true))
      outcome_.set_value(failure);
  }

  // Thrift calls this after the socket listens and before the first accept, so an empty text means
  // clients can connect.
  void preServe() override { Report(std::string()); }

 private:
  std::promise<std::string> outcome_;
  std::atomic<bool> reported_{false};
};

}  // namespace

ServiceServer::ServiceServer(const SimContext& context) : context_(context) {}

ServiceServer::~ServiceServer() {
  Stop();
}

bool ServiceServer::Start(int port, std::string* error) {
  using apache::thrift::protocol::TBinaryProtocolFactory;
  using apache::thrift::transport::TBufferedTransportFactory;

  socket_ = std::make_shared<apache::thrift::transport::TServerSocket>("127.0.0.1", port);
  auto processor = std::make_shared<RawReplyProcessor::Factory>(context_);
  auto protocol = std::make_shared<TBinaryProtocolFactory>(
      vell::protocol::kStringSizeLimit, vell::protocol::kContainerSizeLimit,
      vell::protocol::kStrictRead, vell::protocol::kStrictWrite);
  server_ = std::make_shared<apache::thrift::server::TThreadedServer>(
      processor, socket_, std::make_shared<TBufferedTransportFactory>(), protocol);
  auto reporter = std::make_shared<StartReporter>();
  server_->setServerEventHandler(reporter);
  std::future<std::string> outcome = reporter->Outcome();

  // The thread holds its own references to server and reporter, so it does not depend on the
  // member pointers.
  auto server = server_;
  thread_ = std::thread([server, reporter] {
    try {
      server->serve();
      reporter->Report("the server ended before it listened");
    } catch (const std::exception& e) {
      reporter->Report(e.what());
    }
  });
  const std::string failure = outcome.get();
  if (!failure.empty()) {
    // The thread has reported and is about to end; it must be joined before thread_ can be reused
    // or destroyed.
    thread_.join();
    server_.reset();
    socket_.reset();
    *error = "cannot serve on 127.0.0.1:" + std::to_string(port) + ": " + failure;
    return false;
  }
  // Read from the socket rather than the argument, because port 0 is replaced by the real number
  // only on listening.
  port_ = socket_->getPort();
  return true;
}

void ServiceServer::Stop() {
  if (!server_)
    return;
  server_->stop();
  if (thread_.joinable())
    thread_.join();
  server_.reset();
  socket_.reset();
}

}  // namespace pilot_sim

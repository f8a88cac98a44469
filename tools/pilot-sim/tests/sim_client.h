// A generated service client on its own TCP connection to the simulator, for the tests.
// The receive time-out bounds every call, so a hung call fails instead of blocking.
#ifndef TOOLS_PILOT_SIM_TESTS_SIM_CLIENT_H_
#define TOOLS_PILOT_SIM_TESTS_SIM_CLIENT_H_

#include <memory>

#include <thrift/transport/TSocket.h>

#include "PilotServiceV2.h"
#include "bounded_protocol.h"
#include "platform/clock.h"
#include "platform/guid.h"

namespace pilot_sim_test {

class SimClient {
 public:
  explicit SimClient(int port, int receive_timeout_ms = 10000)
      : socket_(vell::protocol::MakeSocket("127.0.0.1", port)) {
    socket_->setRecvTimeout(receive_timeout_ms);
    socket_->setSendTimeout(10000);
    protocol_ = vell::protocol::MakeBoundedProtocol(socket_);
    client_ = std::make_unique<pilot_v2::PilotServiceV2Client>(protocol_);
    protocol_->getTransport()->open();
  }

  pilot_v2::PilotServiceV2Client* operator->() { return client_.get(); }

 private:
  std::shared_ptr<apache::thrift::transport::TSocket> socket_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
  std::unique_ptr<pilot_v2::PilotServiceV2Client> client_;
};

// A call header as the library builds it: the current time and a fresh id.
inline pilot_types_v2::Request MakeRequest() {
  pilot_types_v2::Request request;
  request.timestamp = vell::platform::SystemTimeIn100ns();
  request.id = vell::platform::NewGuidString();
  return request;
}

inline pilot_types_v2::LoginRequest MakeLogin(const std::string& user,
                                              const std::string& password) {
  pilot_types_v2::LoginRequest login;
  login.user_name = user;
  login.password = password;
  login.version = "";
  login.device_mode = pilot_types_v2::DeviceMode::DEVICE_MODE_DESK;
  login.group_id = "4242";
  login.login_mode = pilot_types_v2::LoginMode::LOGIN_MODE_CTRL;
  login.num_of_client = 0;
  login.client_version.major = 1;
  login.client_version.minor = 2;
  login.client_version.revision = 3;
  login.client_data = "{\"school\":\"north-7731\"}";
  return login;
}

}  // namespace pilot_sim_test

#endif  // TOOLS_PILOT_SIM_TESTS_SIM_CLIENT_H_

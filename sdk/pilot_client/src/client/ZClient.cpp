/*
 * Supplies what connections share whatever their transport: the factory, observer registration,
 * the activity stamp and the header sent with requests.
 */
#include "client/ZClient.h"

#include "client/ZThriftClient.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "state_machine.h"

namespace pilot {

std::shared_ptr<ZClient> ZClient::Create(bool is_control) {
  return std::make_shared<ZThriftClient>(is_control);
}

ZClient::ZClient(bool is_control) : is_control_(is_control) {
  // Registered on construction, so the client state is in the list before a caller can add an
  // observer; the destructor takes it out again.
  observers_.AddObserver(StateMachine::Instance());
}

ZClient::~ZClient() {
  observers_.RemoveObserver(StateMachine::Instance());
}

void ZClient::Touch() {
  last_activity_.store(vell::platform::SystemTimeIn100ns());
}

void ZClient::AddObserver(Observer* observer) {
  observers_.AddObserver(observer);
}

void ZClient::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
}

std::string MakeGuidString() {
  return vell::platform::NewGuidString();
}

pilot_types_v2::Request MakeRequest(const std::string& id) {
  pilot_types_v2::Request request;
  request.id = id.empty() ? MakeGuidString() : id;
  request.timestamp = vell::platform::SystemTimeIn100ns();
  return request;
}

}  // namespace pilot

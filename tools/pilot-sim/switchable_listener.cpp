/*
 * Puts one mutex around a ChannelListener and remembers its path and session, so that it can be
 * stopped and later started again at the same place.
 */
#include "switchable_listener.h"

#include <utility>

namespace pilot_sim {

SwitchableListener::SwitchableListener(ChannelListener::Session session)
    : session_(std::move(session)) {}

bool SwitchableListener::Start(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored before listening, so SetListening(true) has the path even when this start fails.
  path_ = path;
  return listener_.Start(path, session_, error);
}

void SwitchableListener::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_.Stop();
}

bool SwitchableListener::SetListening(bool listening, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listening) {
    listener_.Stop();
    return true;
  }
  // Keeps a repeated "on" from starting a running listener twice.
  if (listener_.listening())
    return true;
  return listener_.Start(path_, session_, error);
}

void SwitchableListener::ClosePeers() {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_.ClosePeers();
}

}  // namespace pilot_sim

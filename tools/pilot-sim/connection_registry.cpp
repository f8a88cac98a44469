/*
 * Keeps one entry per open connection in a map guarded by a single mutex, from Open, which gives
 * out the number the other calls need, to Close.
 */
#include "connection_registry.h"

namespace pilot_sim {

int ConnectionRegistry::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int number = ++last_number_;
  open_[number].number = number;
  return number;
}

void ConnectionRegistry::Close(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(number);
}

void ConnectionRegistry::SetEcoMode(int number, bool eco_mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // find, not operator[], so that a late update for a closed connection does not create its entry
  // again.
  auto found = open_.find(number);
  if (found != open_.end())
    found->second.eco_mode = eco_mode;
}

void ConnectionRegistry::SetLoggedIn(int number, bool logged_in) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = open_.find(number);
  if (found != open_.end())
    found->second.logged_in = logged_in;
}

std::vector<ConnectionState> ConnectionRegistry::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ConnectionState> result;
  for (const auto& entry : open_)
    result.push_back(entry.second);
  return result;
}

bool ConnectionRegistry::AllInEcoMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this check the loop below would find no exception and report true for no connections.
  if (open_.empty())
    return false;
  for (const auto& entry : open_) {
    if (!entry.second.eco_mode)
      return false;
  }
  return true;
}

}  // namespace pilot_sim

// The open service connections, numbered 1, 2, 3... in accept order, with the state each
// keeps: eco mode and whether it logged in. Handlers register and update their own entry;
// the control commands and the frame source read it. Thread-safe.
#ifndef TOOLS_PILOT_SIM_CONNECTION_REGISTRY_H_
#define TOOLS_PILOT_SIM_CONNECTION_REGISTRY_H_

#include <map>
#include <mutex>
#include <vector>

namespace pilot_sim {

struct ConnectionState {
  int number = 0;
  bool eco_mode = false;
  bool logged_in = false;
};

class ConnectionRegistry {
 public:
  ConnectionRegistry() = default;
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // Registers a new connection; returns its number (never reused within a run).
  int Open();
  void Close(int number);

  void SetEcoMode(int number, bool eco_mode);
  void SetLoggedIn(int number, bool logged_in);

  // The open connections in number order.
  std::vector<ConnectionState> Snapshot() const;

  // True when at least one connection is open and every open one is in eco mode.
  bool AllInEcoMode() const;

 private:
  mutable std::mutex mutex_;
  int last_number_ = 0;
  std::map<int, ConnectionState> open_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CONNECTION_REGISTRY_H_

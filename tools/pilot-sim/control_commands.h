// The commands of the control socket: fault switches, data changes and the call journal
// (the line protocol is in README.md). Execute() turns one line into its reply; it only
// touches the thread-safe parts of the context, so any control client thread may call it.
#ifndef TOOLS_PILOT_SIM_CONTROL_COMMANDS_H_
#define TOOLS_PILOT_SIM_CONTROL_COMMANDS_H_

#include <string>
#include <vector>

#include "control_server.h"
#include "sim_context.h"

namespace pilot_sim {

// What "info" reports about the running simulator.
struct SimInfo {
  int pid = 0;
  int port = 0;
  int live_port = 0;
  std::string ipc_dir;
};

class ControlCommands {
 public:
  ControlCommands(const SimContext& context, const SimInfo& info);

  ControlReply Execute(const std::string& line) const;

 private:
  ControlReply Journal(const std::vector<std::string>& words) const;
  ControlReply Connections() const;
  ControlReply Faults(const std::vector<std::string>& words) const;
  ControlReply Layout(const std::vector<std::string>& words, const std::string& line) const;
  ControlReply Key(const std::vector<std::string>& words) const;
  ControlReply LiveUrl(const std::vector<std::string>& words) const;
  ControlReply Command(const std::vector<std::string>& words) const;
  ControlReply Raw(const std::vector<std::string>& words) const;
  ControlReply Captures(const std::vector<std::string>& words) const;

  const SimContext context_;
  const SimInfo info_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CONTROL_COMMANDS_H_

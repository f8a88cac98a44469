// The control commands of the two local channels and the device list: "device ...",
// "notify ...", "frames ..." and "channels" (grammar in README.md). Handle() answers the
// lines it knows and leaves every other line to ControlCommands. Thread-safe: it only
// reaches the thread-safe channel servers and the device board.
#ifndef TOOLS_PILOT_SIM_CHANNEL_COMMANDS_H_
#define TOOLS_PILOT_SIM_CHANNEL_COMMANDS_H_

#include <string>
#include <vector>

#include "control_server.h"
#include "device_board.h"
#include "frame_server.h"
#include "notify_server.h"

namespace pilot_sim {

class ChannelCommands {
 public:
  ChannelCommands(DeviceBoard* devices, NotifyServer* notify, FrameServer* frames);

  // True when `line` is one of these commands; its reply then goes to `reply`.
  bool Handle(const std::string& line, ControlReply* reply) const;

  // Every channel fault switch off (part of "reset-faults").
  void ResetFaults() const;

 private:
  ControlReply Channels() const;
  ControlReply Device(const std::vector<std::string>& words) const;
  ControlReply Notify(const std::vector<std::string>& words) const;
  ControlReply Frames(const std::vector<std::string>& words) const;

  DeviceBoard* const devices_;
  NotifyServer* const notify_;
  FrameServer* const frames_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_CHANNEL_COMMANDS_H_

// One run of the device service simulator: the classroom, the fault switches, the call
// journal and the connection registry, the captures, the Thrift server and the live
// streams on 127.0.0.1, and in the IPC folder the notify channel, the frame channel and
// the control socket.
//
//   pilot_sim::Simulator simulator(settings, scenario);
//   if (!simulator.Start(&error)) ...;
//   ... wait for SIGTERM ...
//   simulator.Stop();
//
// Start() and Stop() belong to one thread (main); everything the simulator owns outlives
// the server and control threads, which Stop() joins. Stop() also releases hung calls and
// unlinks the socket files; a crash leaves them behind, and the next Start() replaces them.
#ifndef TOOLS_PILOT_SIM_SIMULATOR_H_
#define TOOLS_PILOT_SIM_SIMULATOR_H_

#include <memory>
#include <string>

#include "call_journal.h"
#include "capture_engine.h"
#include "channel_commands.h"
#include "classroom.h"
#include "connection_registry.h"
#include "control_commands.h"
#include "control_server.h"
#include "device_board.h"
#include "fault_switches.h"
#include "frame_server.h"
#include "mjpeg_server.h"
#include "notify_server.h"
#include "page_renderer.h"
#include "scenario.h"
#include "service_server.h"
#include "sim_context.h"
#include "sim_settings.h"

namespace pilot_sim {

class Simulator {
 public:
  // Maps to the socket file vell.pilot-sim.control in the IPC folder.
  static constexpr char kControlPipeName[] = "\\\\.\\pipe\\vell.pilot-sim.control";

  Simulator(const SimSettings& settings, const Scenario& scenario);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Prepares the IPC folder, serves the port and both channels, then opens the control
  // socket (so a client that reaches the control socket finds them all listening). False
  // with a reason.
  bool Start(std::string* error);
  void Stop();

  int port() const { return server_.port(); }
  const std::string& control_path() const { return control_path_; }

 private:
  // Opens the sockets of the notify and frame channels.
  bool StartChannels(std::string* error);
  void StopChannels();
  // Serves the live streams on the live port setting.
  bool StartLive(std::string* error);

  const SimSettings settings_;
  Classroom classroom_;
  FaultSwitches faults_;
  CallJournal journal_;
  ConnectionRegistry connections_;
  PageRenderer pages_;
  CaptureEngine captures_;
  SimContext context_;
  ServiceServer server_;
  MjpegServer live_;
  DeviceBoard devices_;
  NotifyServer notify_;
  FrameServer frames_;
  ChannelCommands channel_commands_;
  std::unique_ptr<ControlCommands> commands_;
  ControlServer control_;
  std::string control_path_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SIMULATOR_H_

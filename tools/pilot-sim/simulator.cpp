/*
 * Joins the simulator's parts into one object and brings them up and down in a fixed order. The
 * constructor links the members by pointer; Start() then opens the service port, the live streams,
 * the two channels and last the control socket, and a step that fails stops what earlier steps
 * opened. A control line is offered to the channel commands first, then matched against the
 * commands handled here, and otherwise goes to ControlCommands. Stop() releases hung calls before
 * it stops any server.
 */
#include "simulator.h"

#include <unistd.h>

#include <algorithm>

#include "ipc/ipc_message_format.h"
#include "platform/ipc_dir.h"

namespace pilot_sim {
namespace {

SimContext MakeContext(Classroom* classroom,
                       FaultSwitches* faults,
                       CallJournal* journal,
                       ConnectionRegistry* connections,
                       CaptureEngine* captures,
                       const std::string& password) {
  SimContext context;
  context.classroom = classroom;
  context.faults = faults;
  context.journal = journal;
  context.connections = connections;
  context.captures = captures;
  context.password = password;
  return context;
}

}  // namespace

// Members are initialised in the order the class declares them, and that order matters: captures_
// needs pages_, context_ holds the addresses of the members above it, and channel_commands_ points
// at the three before it.
Simulator::Simulator(const SimSettings& settings, const Scenario& scenario)
    : settings_(settings),
      classroom_(scenario),
      pages_(scenario),
      captures_(scenario, &pages_),
      context_(MakeContext(&classroom_,
                           &faults_,
                           &journal_,
                           &connections_,
                           &captures_,
                           settings.password)),
      server_(context_),
      live_(scenario, &classroom_),
      devices_(classroom_.ScenarioDevices()),
      notify_(&devices_, pilot::NotifyHelloValue()),
      frames_(&connections_, scenario),
      channel_commands_(&devices_, &notify_, &frames_) {}

// Runs after an explicit Stop() or a failed Start() too, so Stop() must bear being called again.
Simulator::~Simulator() {
  Stop();
}

bool Simulator::Start(std::string* error) {
  std::string ipc_dir;
  if (!vell::platform::PrepareIpcDirectory(&ipc_dir, error))
    return false;
  const std::string control_path = vell::platform::IpcSocketPathForPipe(kControlPipeName);
  if (control_path.empty()) {
    *error = "no socket path fits the IPC folder " + ipc_dir;
    return false;
  }
  if (!server_.Start(settings_.port, error))
    return false;
  if (!StartLive(error)) {
    server_.Stop();
    return false;
  }
  // Read back from the server, since the setting may be 0 or the default port may have been taken.
  const int live_port = live_.port();
  classroom_.SetLivePort(live_port);

  SimInfo info;
  info.pid = static_cast<int>(getpid());
  info.port = server_.port();
  info.live_port = live_port;
  info.ipc_dir = ipc_dir;
  commands_ = std::make_unique<ControlCommands>(context_, info);
  if (!StartChannels(error)) {
    live_.Stop();
    server_.Stop();
    return false;
  }
  ControlCommands* commands = commands_.get();
  const ChannelCommands* channels = &channel_commands_;
  MjpegServer* live = &live_;
  // The captured pointers refer to members, so control_ must be stopped before they go.
  const auto handler = [commands, channels, live](const std::string& line) {
    ControlReply reply;
    if (channels->Handle(line, &reply))
      return reply;
    if (line == "live close") {
      reply.lines.push_back("ok " + std::to_string(live->CloseStreams()));
      return reply;
    }
    // No return here: the channels drop their faults, then Execute() receives the same line for
    // the rest.
    if (line == "reset-faults")
      channels->ResetFaults();
    return commands->Execute(line);
  };
  if (!control_.Start(control_path, handler, error)) {
    // The service port is already open at this point, so a call may be hanging and would hold up
    // server_.Stop().
    faults_.Shutdown();
    StopChannels();
    live_.Stop();
    server_.Stop();
    return false;
  }
  control_path_ = control_path;
  return true;
}

void Simulator::Stop() {
  faults_.Shutdown();
  control_.Stop();
  StopChannels();
  live_.Stop();
  server_.Stop();
}

// An explicit port, 0 included, gets a single attempt. By default service port 7749 tries 7750,
// then any free port; 65535 is capped to itself.
bool Simulator::StartLive(std::string* error) {
  if (settings_.live_port >= 0)
    return live_.Start(settings_.live_port, error);
  // The port after the service port by default; a free one when another program holds it.
  return live_.Start(std::min(server_.port() + 1, 65535), error) || live_.Start(0, error);
}

bool Simulator::StartChannels(std::string* error) {
  const std::string notify_path = vell::platform::IpcSocketPathForPipe(
      std::string(pilot::kPipeNamePrefix) + pilot::kNotifyChannelName);
  const std::string frame_path = vell::platform::IpcSocketPathForPipe(
      std::string(pilot::kPipeNamePrefix) + pilot::kFrameChannelName);
  if (notify_path.empty() || frame_path.empty()) {
    *error = "no channel socket path fits the IPC folder";
    return false;
  }
  if (!notify_.Start(notify_path, error))
    return false;
  if (!frames_.Start(frame_path, error)) {
    notify_.Stop();
    return false;
  }
  return true;
}

void Simulator::StopChannels() {
  notify_.Stop();
  frames_.Stop();
}

}  // namespace pilot_sim

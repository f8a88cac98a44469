#include "simulator.h"

#include <unistd.h>

#include <algorithm>

#include "platform/ipc_dir.h"

namespace pilot_sim {
namespace {

SimContext MakeContext(Classroom* classroom,
                       FaultSwitches* faults,
                       CallJournal* journal,
                       ConnectionRegistry* connections,
                       const std::string& password) {
  SimContext context;
  context.classroom = classroom;
  context.faults = faults;
  context.journal = journal;
  context.connections = connections;
  context.password = password;
  return context;
}

}  // namespace

Simulator::Simulator(const SimSettings& settings, const Scenario& scenario)
    : settings_(settings),
      classroom_(scenario),
      context_(MakeContext(&classroom_, &faults_, &journal_, &connections_, settings.password)),
      server_(context_) {}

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
  const int live_port =
      settings_.live_port >= 0 ? settings_.live_port : std::min(server_.port() + 1, 65535);
  classroom_.SetLivePort(live_port);

  SimInfo info;
  info.pid = static_cast<int>(getpid());
  info.port = server_.port();
  info.live_port = live_port;
  info.ipc_dir = ipc_dir;
  commands_ = std::make_unique<ControlCommands>(context_, info);
  ControlCommands* commands = commands_.get();
  if (!control_.Start(
          control_path, [commands](const std::string& line) { return commands->Execute(line); },
          error)) {
    faults_.Shutdown();
    server_.Stop();
    return false;
  }
  control_path_ = control_path;
  return true;
}

void Simulator::Stop() {
  faults_.Shutdown();
  control_.Stop();
  server_.Stop();
}

}  // namespace pilot_sim

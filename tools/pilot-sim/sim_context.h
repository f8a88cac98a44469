// The shared parts of one simulator run that every connection's handler and the control
// commands work on. The simulator owns them and outlives every handler; the pointers are
// never null while a handler exists. The parts are thread-safe themselves.
#ifndef TOOLS_PILOT_SIM_SIM_CONTEXT_H_
#define TOOLS_PILOT_SIM_SIM_CONTEXT_H_

#include <string>

namespace pilot_sim {

class CallJournal;
class CaptureEngine;
class Classroom;
class ConnectionRegistry;
class FaultSwitches;

struct SimContext {
  Classroom* classroom = nullptr;
  FaultSwitches* faults = nullptr;
  CallJournal* journal = nullptr;
  ConnectionRegistry* connections = nullptr;
  CaptureEngine* captures = nullptr;
  // The service account password that Login accepts.
  std::string password;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SIM_CONTEXT_H_

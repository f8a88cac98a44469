// The sink of the device service client's log lines.
//
//   pilot::SetLogForwarder(&vell::LogSinkForwarder);  // before the client is started
//
// Every finished line of the client goes, with its severity, to the forwarder; while none
// is set the lines are dropped. Set it before the client's threads start; the slot is never
// freed, so threads that log during process exit stay safe.
#ifndef SDK_PILOT_CLIENT_SRC_LOG_FORWARDER_H_
#define SDK_PILOT_CLIENT_SRC_LOG_FORWARDER_H_

#include <string>

namespace pilot {

// Takes a finished log line (prefix and message, no line end) and its severity.
using LogForwarder = void (*)(const std::string& line, int& severity);

void SetLogForwarder(LogForwarder forwarder);

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_LOG_FORWARDER_H_

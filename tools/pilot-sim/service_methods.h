// The names of the device service's 37 methods, as they travel on the wire. Fault switches
// and the control protocol name methods this way. Constant data; any thread may call.
#ifndef TOOLS_PILOT_SIM_SERVICE_METHODS_H_
#define TOOLS_PILOT_SIM_SERVICE_METHODS_H_

#include <string>
#include <vector>

namespace pilot_sim {

// All method names in the order of the service definition.
const std::vector<std::string>& ServiceMethodNames();

// True when `name` is one of them (exact letters and case).
bool IsServiceMethod(const std::string& name);

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_SERVICE_METHODS_H_

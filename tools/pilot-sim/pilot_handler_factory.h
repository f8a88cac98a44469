// Makes one PilotHandler per accepted connection and numbers the connections 1, 2, 3... in
// accept order through the connection registry. The Thrift server calls getHandler on its
// accept thread and releaseHandler on the connection's thread when it ends; the factory is
// shared by the server and lives as long as it.
#ifndef TOOLS_PILOT_SIM_PILOT_HANDLER_FACTORY_H_
#define TOOLS_PILOT_SIM_PILOT_HANDLER_FACTORY_H_

#include "PilotServiceV2.h"
#include "sim_context.h"

namespace pilot_sim {

class PilotHandlerFactory : public pilot_v2::PilotServiceV2IfFactory {
 public:
  explicit PilotHandlerFactory(const SimContext& context);

  pilot_v2::PilotServiceV2If* getHandler(const apache::thrift::TConnectionInfo& info) override;
  void releaseHandler(pilot_v2::PilotServiceV2If* handler) override;

 private:
  const SimContext context_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_PILOT_HANDLER_FACTORY_H_

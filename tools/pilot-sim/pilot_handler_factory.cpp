/*
 * Ties each handler to one registry number: getHandler opens it, and releaseHandler closes it.
 */
#include "pilot_handler_factory.h"

#include "connection_registry.h"
#include "pilot_handler.h"

namespace pilot_sim {

PilotHandlerFactory::PilotHandlerFactory(const SimContext& context) : context_(context) {}

pilot_v2::PilotServiceV2If* PilotHandlerFactory::getHandler(
    const apache::thrift::TConnectionInfo&) {
  return new PilotHandler(context_, context_.connections->Open());
}

void PilotHandlerFactory::releaseHandler(pilot_v2::PilotServiceV2If* handler) {
  auto* own = static_cast<PilotHandler*>(handler);
  // Must come before the delete, since the number is stored in the handler.
  context_.connections->Close(own->connection());
  delete own;
}

}  // namespace pilot_sim

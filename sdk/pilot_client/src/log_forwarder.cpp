/*
 * Hands the forwarder unchanged to base logging as the pilot client's sink, which the identical
 * types allow.
 */
#include "log_forwarder.h"

#include <type_traits>

#include "base/logging.h"

namespace pilot {

static_assert(std::is_same<LogForwarder, vell::LogSink>::value,
              "the client's forwarder is the client's sink slot");

void SetLogForwarder(LogForwarder forwarder) {
  vell::SetLogSink(vell::LogDomain::kPilotClient, forwarder);
}

}  // namespace pilot

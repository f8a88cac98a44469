// The service's processor: the generated one, except for a call whose method has a raw
// reply armed (FaultSwitches::SetRawReply). Such a call runs as usual (journal, the other
// switches, the handler) with its reply written to memory; RawReply turns that reply into
// the malformed bytes, which go to the connection instead. A truncated reply also ends the
// connection.
//
// Factory makes one processor, with its own handler, per accepted connection; the Thrift
// server calls each processor on its connection's thread only.
#ifndef TOOLS_PILOT_SIM_RAW_REPLY_PROCESSOR_H_
#define TOOLS_PILOT_SIM_RAW_REPLY_PROCESSOR_H_

#include <memory>
#include <string>

#include "PilotServiceV2.h"
#include "sim_context.h"

namespace pilot_sim {

class RawReplyProcessor : public pilot_v2::PilotServiceV2Processor {
 public:
  class Factory : public apache::thrift::TProcessorFactory {
   public:
    explicit Factory(const SimContext& context);
    std::shared_ptr<apache::thrift::TProcessor> getProcessor(
        const apache::thrift::TConnectionInfo& info) override;

   private:
    const SimContext context_;
    std::shared_ptr<pilot_v2::PilotServiceV2IfFactory> handlers_;
  };

  RawReplyProcessor(const std::shared_ptr<pilot_v2::PilotServiceV2If>& handler,
                    const SimContext& context);

 protected:
  bool dispatchCall(apache::thrift::protocol::TProtocol* in,
                    apache::thrift::protocol::TProtocol* out,
                    const std::string& method,
                    int32_t sequence_id,
                    void* call_context) override;

 private:
  const SimContext context_;
};

}  // namespace pilot_sim

#endif  // TOOLS_PILOT_SIM_RAW_REPLY_PROCESSOR_H_

/*
 * Gives each connection a processor that runs calls through the generated dispatch and, when a
 * fault is armed for the method, swaps the reply bytes. The armed path has three steps: the
 * generated code writes a normal reply into memory, RawReply::Build rewrites it, and the result
 * goes straight to the connection's transport. The call's arguments are still read from the real
 * input, so the next message starts where it should.
 */
#include "raw_reply_processor.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "bounded_protocol.h"
#include "fault_switches.h"
#include "pilot_handler_factory.h"
#include "raw_reply.h"

namespace pilot_sim {

RawReplyProcessor::Factory::Factory(const SimContext& context)
    : context_(context), handlers_(std::make_shared<PilotHandlerFactory>(context)) {}

std::shared_ptr<apache::thrift::TProcessor> RawReplyProcessor::Factory::getProcessor(
    const apache::thrift::TConnectionInfo& info) {
  // The deleter hands the handler back to the factory once the processor drops it, and its copy of
  // the pointer keeps the factory alive until then.
  apache::thrift::ReleaseHandler<pilot_v2::PilotServiceV2IfFactory> release(handlers_);
  std::shared_ptr<pilot_v2::PilotServiceV2If> handler(handlers_->getHandler(info), release);
  return std::make_shared<RawReplyProcessor>(handler, context_);
}

RawReplyProcessor::RawReplyProcessor(const std::shared_ptr<pilot_v2::PilotServiceV2If>& handler,
                                     const SimContext& context)
    : PilotServiceV2Processor(handler), context_(context) {}

bool RawReplyProcessor::dispatchCall(apache::thrift::protocol::TProtocol* in,
                                     apache::thrift::protocol::TProtocol* out,
                                     const std::string& method,
                                     int32_t sequence_id,
                                     void* call_context) {
  RawReply::Kind kind;
  if (!context_.faults->TakeRawReply(method, &kind))
    return PilotServiceV2Processor::dispatchCall(in, out, method, sequence_id, call_context);

  // Same limits and strict flags as the server's own protocol, so Build starts from the bytes the
  // client would have received.
  auto memory = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
      vell::protocol::MakeConfiguration());
  apache::thrift::protocol::TBinaryProtocol normal(
      memory, vell::protocol::kStringSizeLimit, vell::protocol::kContainerSizeLimit,
      vell::protocol::kStrictRead, vell::protocol::kStrictWrite);
  if (!PilotServiceV2Processor::dispatchCall(in, &normal, method, sequence_id, call_context))
    return false;
  const RawReply::Output output = RawReply::Build(kind, memory->getBufferAsString());
  apache::thrift::transport::TTransport* transport = out->getTransport().get();
  // Written below the protocol layer, which could not produce malformed bytes; the buffered
  // transport may hold them until the flush.
  transport->write(reinterpret_cast<const uint8_t*>(output.bytes.data()),
                   static_cast<uint32_t>(output.bytes.size()));
  transport->writeEnd();
  transport->flush();
  return !output.close_after;
}

}  // namespace pilot_sim

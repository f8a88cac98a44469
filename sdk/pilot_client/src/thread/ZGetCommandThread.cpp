/*
 * Fetches one device command per poll step and publishes it when it holds a function key. DoWork
 * passes the reply's command through ParseKey, which returns kCommandKeyNone for malformed records
 * and unknown keys alike, so both are dropped silently.
 */
#include "thread/ZGetCommandThread.h"

#include <utility>

#include "client/ZClient.h"
#include "notify_center.h"

namespace pilot {

namespace {

constexpr size_t kKeyRecordHeaderBytes = 4;

}  // namespace

ZGetCommandThread::ZGetCommandThread(const std::string& name,
                                     std::shared_ptr<ZClient> client,
                                     int32_t mode,
                                     int32_t interval)
    : ZThreadBase(kThreadKindCommand, name, std::move(client), mode, interval) {}

// Stops here, while the DoWork override still exists; in the base destructor it would already be
// gone.
ZGetCommandThread::~ZGetCommandThread() {
  Stop();
}

ECommandKey ZGetCommandThread::ParseKey(const pilot_types_v2::Command& command) {
  const std::string& data = command.data;
  if (command.type != pilot_types_v2::CommandType::COMMAND_TYPE_KEY ||
      data.size() < kKeyRecordHeaderBytes)
    return kCommandKeyNone;
  // The unsigned casts keep bytes from 0x80 up from sign-extending. With bytes 1 to 3 as 00 04 0B
  // in a 4-byte record, the length is 4 and the key 11; a key byte of FF reads as -1 and is
  // rejected.
  const size_t length = (static_cast<size_t>(static_cast<unsigned char>(data[1])) << 8) |
                        static_cast<unsigned char>(data[2]);
  if (length < kKeyRecordHeaderBytes || length > data.size())
    return kCommandKeyNone;
  const int key = static_cast<signed char>(data[3]);
  if (key < kCommandKeyF1 || key > kCommandKeyF11)
    return kCommandKeyNone;
  return static_cast<ECommandKey>(key);
}

void ZGetCommandThread::DoWork() {
  const std::shared_ptr<ZClient>& connection = client();
  if (!connection || !connection->IsConnected() || connection->eco_enabled())
    return;
  pilot_types_v2::CommandResult reply;
  if (!connection->GetCommand(reply, MakeRequest("")))
    return;
  const ECommandKey key = ParseKey(reply.command);
  if (key != kCommandKeyNone)
    ZNotifyCenter::Instance()->OnCommandKey(&key);
}

}  // namespace pilot

// The function-key poll (kind 3): one worker on the command connection fetches device
// commands with GetCommand and hands every function key a device reports to the event hub
// (on_command_key). It polls all the time, and sends nothing while its connection is in eco
// mode.
//
//   auto keys = std::make_shared<pilot::ZGetCommandThread>(control_id, command_connection);
//   keys->Start();
//
// Owned by std::shared_ptr; Start and Stop as for every poll thread (ZThreadBase).
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZGETCOMMANDTHREAD_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZGETCOMMANDTHREAD_H_

#include <pilot_types_v2_types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pilot_types.h"
#include "thread/ZThreadBase.h"

namespace pilot {

class ZGetCommandThread : public ZThreadBase {
 public:
  static constexpr int32_t kDefaultInterval = 200;

  ZGetCommandThread(const std::string& name,
                    std::shared_ptr<ZClient> client,
                    int32_t mode = kThreadModeFree,
                    int32_t interval = kDefaultInterval);
  ~ZGetCommandThread() override;

  // The key of a key record: type 1, at least 4 bytes of data, a big-endian length at
  // bytes 1-2 above 3 and within the data, and a key code (byte 3, signed) of 1 to 11.
  // kCommandKeyNone for anything else.
  static ECommandKey ParseKey(const pilot_types_v2::Command& command);

 protected:
  void DoWork() override;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZGETCOMMANDTHREAD_H_

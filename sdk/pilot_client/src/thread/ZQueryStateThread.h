// The capture-status poll (kind 2): one worker on the command connection fetches the capture
// status of the items with GetCaptureStatus, updates the capture tasks, completes the list
// with the tasks the service no longer reports and hands it to the event hub
// (on_capture_status). On demand it goes back to waiting once a delivered list holds only
// received (4) or empty-ended (5) entries.
//
//   auto status = std::make_shared<pilot::ZQueryStateThread>(control_id, command_connection);
//   status->Start();
//   status->AddPending(task_count);
//
// Owned by std::shared_ptr; Start and Stop as for every poll thread (ZThreadBase).
#ifndef SDK_PILOT_CLIENT_SRC_THREAD_ZQUERYSTATETHREAD_H_
#define SDK_PILOT_CLIENT_SRC_THREAD_ZQUERYSTATETHREAD_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "thread/ZThreadBase.h"

namespace pilot {

class ZQueryStateThread : public ZThreadBase {
 public:
  static constexpr int32_t kDefaultInterval = 200;

  ZQueryStateThread(const std::string& name,
                    std::shared_ptr<ZClient> client,
                    int32_t mode = kThreadModeOnDemand,
                    int32_t interval = kDefaultInterval);
  ~ZQueryStateThread() override;

 protected:
  void DoWork() override;

 private:
  // Held while one reply is processed.
  std::mutex reply_mutex_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_THREAD_ZQUERYSTATETHREAD_H_

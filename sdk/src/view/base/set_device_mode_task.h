// The device-control task that switches the classroom to another device mode: the patrol
// video stops, the service is told the mode, the seat layout is dropped and asked for anew,
// and once the new layout arrived the patrol video starts again.
//
//   auto task = std::make_shared<vell::SetDeviceModeTask>(pilot::kDeviceModeFolder, &exiting);
//   queue.push_back(task);  // run by the device-control thread
//
// The wait is for a layout with seats: right after the change the client may hand over an
// empty one before it has fetched the new mode's layout, and the task then asks again. It is
// bounded (kLayoutWaitMs, then an
// ERROR line and the patrol video is started all the same) and ends early once `exiting` is set;
// before every facade call the task checks `exiting` and that the facade still exists, so a task
// cut short by the shut-down never reaches a destroyed client. `exiting` must outlive the task; Run
// belongs to the device-control thread.
#ifndef SDK_SRC_VIEW_BASE_SET_DEVICE_MODE_TASK_H_
#define SDK_SRC_VIEW_BASE_SET_DEVICE_MODE_TASK_H_

#include <atomic>

#include "pilot_types.h"
#include "view/base/device_control_task.h"

namespace vell_app {
class ZAppInterface;
}

namespace vell {

class SetDeviceModeTask : public DeviceControlTask {
 public:
  // How long the task waits for the layout of the new mode.
  static constexpr int kLayoutWaitMs = 10000;
  // How long after an empty layout the task asks for the layout again.
  static constexpr int kEmptyLayoutRetryMs = 200;
  // How often the wait looks at the exiting flag.
  static constexpr int kExitingPollMs = 50;

  SetDeviceModeTask(pilot::DeviceMode mode, const std::atomic<bool>* exiting);

  void Run() override;

  pilot::DeviceMode mode() const { return mode_; }

  // The background colour as the patrol video expects it (red in bits 16-23, green in 8-15,
  // blue in 0-7): the UI settings' 0x00BBGGRR value read as a Qt RGB value and packed again.
  static int PatrolColor();

 private:
  // The facade, or null when the shut-down began or the facade is gone.
  vell_app::ZAppInterface* Facade() const;
  // Waits for the seat layout's next layout after asking for it; false when the shut-down
  // began meanwhile.
  bool WaitForLayout();

  const pilot::DeviceMode mode_;
  const std::atomic<bool>* const exiting_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_SET_DEVICE_MODE_TASK_H_

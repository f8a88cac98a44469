// One piece of work for the view controller's device-control thread. Tasks are held by
// shared pointers; the thread runs each once, in posting order, and an empty pointer in its
// queue is the order to end.
//
//   class MyTask : public vell::DeviceControlTask {
//     void Run() override { ... }  // on the device-control thread
//   };
#ifndef SDK_SRC_VIEW_BASE_DEVICE_CONTROL_TASK_H_
#define SDK_SRC_VIEW_BASE_DEVICE_CONTROL_TASK_H_

namespace vell {

class DeviceControlTask {
 public:
  virtual ~DeviceControlTask() = default;
  virtual void Run() = 0;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_DEVICE_CONTROL_TASK_H_

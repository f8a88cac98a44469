// Runs small pieces of work once the application state machine shows that their moment has
// come: each task waits until its state key holds every flag it asks for, then runs once.
//
//   vell::StateTaskManager::Instance()->PostTask(vell::StateMachine::Connection, 0x4,
//                                                [] { ShowConnected(); }, true);
//
// Each of the keys 0 to 5 has its own runner: a first-in first-out queue and a thread named
// "StateTaskManager::" followed by the key's name. The thread takes one task at a time: a task
// whose flags do not all hold yet goes to the back of its queue again; a ready one runs on that
// thread or, when asked, on the Qt main thread (an event of type 9002 posted to this object).
// Each thread looks at most at one task every 100 ms, so with n tasks in a queue each one is
// looked at every n x 100 ms.
//
// Ownership and threads: a lazy singleton (Instance), a QObject that lives on the application's
// thread, where it is created and where main-thread tasks run. Initialize and Stop are called
// through the state machine (the view controller); PostTask may be called from any thread,
// also from a task. Stop ends every runner: tasks in front of its quit marker still run (or are
// posted to the main thread), the others are dropped. A PostTask during Stop or after it gets
// an empty pointer; a later Initialize starts six fresh runners.
#ifndef SDK_SRC_VIEW_BASE_STATE_TASK_MANAGER_H_
#define SDK_SRC_VIEW_BASE_STATE_TASK_MANAGER_H_

#include <QEvent>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vell {

template <typename T>
class LazyInstance;

class StateTaskManager : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void()>;

  // One posted piece of work. `quit` is set only on the markers that Stop posts.
  struct Task {
    int state_key = 0;
    int flags = 0;
    Callback callback;
    bool quit = false;
    bool run_on_main_thread = false;
  };
  using TaskPtr = std::shared_ptr<Task>;

  // The runner of one key: its queue, the mutex that guards only the queue, the condition
  // signalled on every push, and the thread that serves it. Shared by the map and the thread.
  struct TaskManager {
    std::deque<TaskPtr> queue;
    std::mutex mutex;
    std::condition_variable condition;
    std::thread thread;
  };

  // Carries one ready task to this object on the Qt main thread.
  class UITaskEvent : public QEvent {
   public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(9002);

    explicit UITaskEvent(TaskPtr task);
    ~UITaskEvent() override;

    const TaskPtr& task() const { return task_; }

   private:
    TaskPtr task_;
  };

  static constexpr int kMinStateKey = 0;
  static constexpr int kMaxStateKey = 5;
  // The least time between two tasks that one runner looks at.
  static constexpr int kPaceMs = 100;

  static StateTaskManager* Instance();
  static StateTaskManager* InstanceIfExists();

  StateTaskManager(const StateTaskManager&) = delete;
  StateTaskManager& operator=(const StateTaskManager&) = delete;

  // Starts the six runners. False, with an ERROR line, when they are already running.
  bool Initialize();

  // Queues `callback` on the runner of `state_key`, to run once that key's value holds every
  // bit of `flags` (on the main thread when `run_on_main_thread`). An empty pointer, and the
  // callback never runs, when the key has no runner (outside 0 to 5, before Initialize, during
  // or after Stop). The pointer gives no way to wait for the task.
  TaskPtr PostTask(int state_key, int flags, Callback callback, bool run_on_main_thread);

  // Ends every runner, key after key in ascending order, waiting for each thread, and forgets
  // them. Returns at once when there is nothing to stop. Called from a task on a runner's own
  // thread, it cannot wait for that thread (an ERROR line): that runner ends after the task.
  void Stop();

 protected:
  bool event(QEvent* event) override;

 private:
  friend class LazyInstance<StateTaskManager>;

  StateTaskManager();
  ~StateTaskManager() override;

  static void Push(TaskManager* manager, TaskPtr task);
  static void RunTask(const Task& task);
  void Loop(std::shared_ptr<TaskManager> manager, int state_key);

  std::mutex mutex_;  // the runner mutex: guards managers_ only
  std::map<int, std::shared_ptr<TaskManager>> managers_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_STATE_TASK_MANAGER_H_

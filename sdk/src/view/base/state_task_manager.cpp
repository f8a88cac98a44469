/*
 * Holds callbacks back until a state value has the bits they wait for, with one polling thread per
 * state key. A posted task goes through the map to its key's queue; the loop takes it out, reads
 * the state machine, and then runs it, posts it to the main thread or queues it again. A state
 * change wakes no loop, so a ready task is noticed only at its next turn. The map mutex may be
 * held while a queue mutex is taken, and callbacks run with neither held.
 */
#include "view/base/state_task_manager.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <string>
#include <utility>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/tsan_handoff.h"
#include "platform/thread_name.h"
#include "view/base/state_machine.h"

namespace vell {
namespace {

constexpr char kThreadNamePrefix[] = "StateTaskManager::";

const char* StateKeyName(int state_key) {
  switch (state_key) {
    case StateMachine::Connection:
      return "Connection";
    case StateMachine::Layout:
      return "Layout";
    case StateMachine::DeskVideo:
      return "DeskVideo";
    case StateMachine::DocumentCapture:
      return "DocumentCapture";
    default:
      return "Unknown";
  }
}

}  // namespace

StateTaskManager::UITaskEvent::UITaskEvent(TaskPtr task) : QEvent(kType), task_(std::move(task)) {}

StateTaskManager::UITaskEvent::~UITaskEvent() = default;

StateTaskManager* StateTaskManager::Instance() {
  return LazyInstance<StateTaskManager>::Get([] { return new StateTaskManager(); });
}

StateTaskManager* StateTaskManager::InstanceIfExists() {
  return LazyInstance<StateTaskManager>::GetIfExists();
}

StateTaskManager::StateTaskManager() {
  // Main-thread tasks are events to this object, so it must live on the application's thread.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QThread* app_thread = app->thread();
    CHECK(QThread::currentThread() == app_thread)
        << "StateTaskManager must be created on the application's thread";
    if (QThread::currentThread() != app_thread)
      moveToThread(app_thread);
  }
}

StateTaskManager::~StateTaskManager() {
  // Destroying a std::thread that is still joinable ends the process, so the runners are stopped
  // before the map goes.
  Stop();
}

bool StateTaskManager::Initialize() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!managers_.empty()) {
    LOG(ERROR) << "State task manager already initialized";
    return false;
  }
  for (int key = kMinStateKey; key <= kMaxStateKey; ++key) {
    auto manager = std::make_shared<TaskManager>();
    // The thread gets its own reference to the runner, so the queue, mutex and condition stay
    // alive after Stop drops the map entry, even for a detached thread.
    manager->thread = std::thread(&StateTaskManager::Loop, this, manager, key);
    platform::SetThreadName(manager->thread, std::string(kThreadNamePrefix) + StateKeyName(key));
    managers_[key] = std::move(manager);
  }
  return true;
}

StateTaskManager::TaskPtr StateTaskManager::PostTask(int state_key,
                                                     int flags,
                                                     Callback callback,
                                                     bool run_on_main_thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = managers_.find(state_key);
  if (found == managers_.end())
    return nullptr;
  auto task = std::make_shared<Task>();
  task->state_key = state_key;
  task->flags = flags;
  task->callback = std::move(callback);
  task->run_on_main_thread = run_on_main_thread;
  // Pushed with the map mutex still held. Stop takes the map under the same mutex, so a task that
  // found its runner is queued ahead of the quit marker.
  Push(found->second.get(), task);
  return task;
}

void StateTaskManager::Stop() {
  // The map is taken out under the mutex and the runners are ended without it, so a task that
  // posts while its own thread is being joined gets an empty pointer instead of a deadlock.
  std::map<int, std::shared_ptr<TaskManager>> managers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    managers.swap(managers_);
  }
  for (auto& [key, manager] : managers) {
    auto marker = std::make_shared<Task>();
    marker->state_key = key;
    marker->quit = true;
    // The marker goes to the back, so each task ahead gets one more look. One that is still not
    // ready is queued again behind the marker and never reached, which lets Stop finish even if
    // its flags never come. Five tasks ahead take at least 500 ms at the loop's pace.
    Push(manager.get(), std::move(marker));
    if (manager->thread.get_id() == std::this_thread::get_id()) {
      // A task of this runner called Stop: the marker ends its loop once the task returns.
      LOG(ERROR) << "state task manager stopped from its own thread, state key " << key;
      // A thread cannot join itself, and the std::thread must not be destroyed while joinable.
      manager->thread.detach();
      continue;
    }
    manager->thread.join();
  }
}

bool StateTaskManager::event(QEvent* event) {
  TsanAcquire(event);  // before the first read of what the poster wrote
  if (event->type() != UITaskEvent::kType)
    return QObject::event(event);
  // The type number alone does not prove the class, so the cast checks it before the task is read.
  if (auto* task_event = dynamic_cast<UITaskEvent*>(event)) {
    if (task_event->task())
      RunTask(*task_event->task());
  }
  return true;
}

void StateTaskManager::Push(TaskManager* manager, TaskPtr task) {
  {
    std::lock_guard<std::mutex> lock(manager->mutex);
    manager->queue.push_back(std::move(task));
  }
  // Notified after the unlock, so the woken thread does not run straight into a held mutex.
  manager->condition.notify_one();
}

void StateTaskManager::RunTask(const Task& task) {
  if (!task.callback) {
    LOG(ERROR) << "Invalid callback to call";
    return;
  }
  task.callback();
}

void StateTaskManager::Loop(std::shared_ptr<TaskManager> manager, int state_key) {
  LOG(INFO) << "state task loop started, state key " << state_key;
  for (;;) {
    TaskPtr task;
    {
      std::unique_lock<std::mutex> lock(manager->mutex);
      // The predicate covers spurious wake-ups and tasks pushed before the wait began.
      manager->condition.wait(lock, [&] { return !manager->queue.empty(); });
      task = std::move(manager->queue.front());
      manager->queue.pop_front();
    }
    const auto taken = std::chrono::steady_clock::now();
    if (task->quit) {
      LOG(INFO) << "received quit task, state task loop finished, state key " << state_key;
      return;
    }
    // Read without creating: with no state machine every key reads 0.
    StateMachine* state_machine = StateMachine::InstanceIfExists();
    const int value = state_machine ? state_machine->GetState(task->state_key) : 0;
    // Every requested bit must be present, but others may be too: a value of 3 satisfies flags
    // 0x2, and flags of 0 are ready at once.
    if ((value & task->flags) != task->flags) {
      Push(manager.get(), std::move(task));
    } else if (task->run_on_main_thread) {
      auto* event = new UITaskEvent(std::move(task));
      // Has to precede postEvent, which passes ownership to Qt: the main thread may run and delete
      // the event at once. The flags are not checked again there, so the state may have moved on
      // before the callback runs.
      TsanRelease(event);
      QCoreApplication::postEvent(this, event, Qt::NormalEventPriority);
    } else {
      RunTask(*task);
    }
    // Counted from when the task was taken, so its own running time is included: after a 30 ms
    // callback the loop sleeps about 70 ms, after one longer than 100 ms not at all.
    std::this_thread::sleep_until(taken + std::chrono::milliseconds(kPaceMs));
  }
}

}  // namespace vell

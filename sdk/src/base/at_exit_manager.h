// A stack of clean-up callbacks run at the end of the library's Qt side.
//
//   vell::AtExitManager exit_manager;           // made by the Qt-side host before anything else
//   vell::AtExitManager::RegisterCallback([] { ... });
//   // ~AtExitManager runs the callbacks newest first.
//
// Every lazy singleton registers its own destruction right after it is created, so the
// singletons die in the reverse order of their creation. Managers nest: each new manager
// becomes the current one and its destructor makes the previous one current again. Creating
// and destroying managers is not locked (the host makes its one manager before any other
// library thread exists); registration may come from any thread.
#ifndef SDK_SRC_BASE_AT_EXIT_MANAGER_H_
#define SDK_SRC_BASE_AT_EXIT_MANAGER_H_

#include <deque>
#include <functional>
#include <mutex>

namespace vell {

class AtExitManager {
 public:
  using Callback = std::function<void()>;

  AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  ~AtExitManager();

  // Appends `callback` to the current manager's stack. Without a current manager the callback
  // is dropped with an ERROR line and never runs.
  static void RegisterCallback(Callback callback);

  // Whether a manager is current (used by teardown code that must not create singletons).
  static bool HasCurrent();

 private:
  // Recursive: a callback that runs during the at-exit run may register a further callback.
  std::recursive_mutex mutex_;
  std::deque<Callback> callbacks_;
  AtExitManager* previous_;
};

}  // namespace vell

#endif  // SDK_SRC_BASE_AT_EXIT_MANAGER_H_

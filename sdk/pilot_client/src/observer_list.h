// A thread-safe list of non-owning observer pointers, kept in the order they were added.
//
//   pilot::ObserverList<ZClient::Observer> observers;
//   observers.AddObserver(StateMachine::Instance());
//   observers.Notify(&ZClient::Observer::OnConnected, client);
//
// Any thread may call any method. Notify calls every observer with the list's mutex held, so
// a hook must not add or remove observers of the same list, and whoever holds another lock
// while notifying must take it before this one. Observers must outlive their membership.
#ifndef SDK_PILOT_CLIENT_SRC_OBSERVER_LIST_H_
#define SDK_PILOT_CLIENT_SRC_OBSERVER_LIST_H_

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace pilot {

template <typename Observer>
class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  virtual ~ObserverList() = default;

  // Appends `observer` unless it is already in the list.
  void AddObserver(Observer* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
      observers_.push_back(observer);
  }

  // Removes `observer` if it is in the list.
  void RemoveObserver(Observer* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end())
      observers_.erase(it);
  }

  // Calls `function(observer, arguments...)` for every observer in list order; `function`
  // may be a pointer to a hook of Observer.
  template <typename Function, typename... Arguments>
  void Notify(Function function, const Arguments&... arguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Observer* observer : observers_)
      std::invoke(function, observer, arguments...);
  }

 private:
  std::mutex mutex_;
  std::vector<Observer*> observers_;
};

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_OBSERVER_LIST_H_

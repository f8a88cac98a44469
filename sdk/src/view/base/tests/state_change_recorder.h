// Test equipment: records every StateChanged of the state machine, and how many came on
// another thread than the application's. Header only; the recorder is made on the main thread.
#ifndef SDK_SRC_VIEW_BASE_TESTS_STATE_CHANGE_RECORDER_H_
#define SDK_SRC_VIEW_BASE_TESTS_STATE_CHANGE_RECORDER_H_

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

#include "view/base/state_machine.h"

namespace vell {

using Change = std::pair<int, int>;  // (key, value) of one StateChanged
using Changes = std::vector<Change>;

class ChangeRecorder {
 public:
  explicit ChangeRecorder(StateMachine* states) {
    QObject::connect(
        states, &StateMachine::StateChanged, &context_,
        [this](StateMachine::StateKey key, int value) {
          std::lock_guard<std::mutex> lock(mutex_);
          changes_.emplace_back(key, value);
          if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++off_main_thread_;
        },
        Qt::DirectConnection);
  }
  Changes changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }
  int off_main_thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_main_thread_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
  }

 private:
  QObject context_;
  mutable std::mutex mutex_;
  Changes changes_;
  int off_main_thread_ = 0;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_TESTS_STATE_CHANGE_RECORDER_H_

#include "base/at_exit_manager.h"

#include <atomic>
#include <utility>

#include "base/logging.h"

namespace vell {
namespace {

std::atomic<AtExitManager*> g_current_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager() : previous_(g_current_manager.load()) {
  g_current_manager.store(this);
}

AtExitManager::~AtExitManager() {
  AtExitManager* current = g_current_manager.load();
  if (!current) {
    LOG(ERROR) << "Tried to ~AtExitManager without an AtExitManager";
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(current->mutex_);
    // Read afresh each pass: a callback may register another one, which then runs next. The
    // callback leaves the queue before it runs, so what it registers is the new back and is
    // not mistaken for the callback itself.
    while (!current->callbacks_.empty()) {
      Callback callback = std::move(current->callbacks_.back());
      current->callbacks_.pop_back();
      callback();
    }
  }
  g_current_manager.store(previous_);
}

void AtExitManager::RegisterCallback(Callback callback) {
  AtExitManager* current = g_current_manager.load();
  if (!current) {
    LOG(ERROR) << "Tried to RegisterCallback without an AtExitManager";
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(current->mutex_);
  current->callbacks_.push_back(std::move(callback));
}

bool AtExitManager::HasCurrent() {
  return g_current_manager.load() != nullptr;
}

}  // namespace vell

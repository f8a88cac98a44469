/*
 * Runs a function on the application's thread, either directly or by posting an event that event()
 * later unpacks. The token links the two ends: the caller waits on it, and the event marks it
 * done.
 */
#include "base/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

#include "base/logging.h"
#include "base/ui_thread_event.h"

namespace vell {

bool UIThread::Token::Wait(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout_ms < 0)
    return done_;
  const auto is_done = [this] { return done_; };
  const auto now = std::chrono::steady_clock::now();
  // The time left on the clock; adding more than this to now would overflow the deadline.
  const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::time_point::max() - now);
  // A time-out beyond what the clock can hold is the same as none.
  if (timeout_ms == 0 || timeout_ms >= longest.count()) {
    done_changed_.wait(lock, is_done);
    return true;
  }
  return done_changed_.wait_until(lock, now + std::chrono::milliseconds(timeout_ms), is_done);
}

// The flag changes under the mutex the waiters check it under, so none can miss the wake-up
// between checking and sleeping.
void UIThread::Token::MarkDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  done_changed_.notify_all();
}

UIThread* UIThread::Instance() {
  return LazyInstance<UIThread>::Get([] { return new UIThread(); });
}

UIThread* UIThread::InstanceIfExists() {
  return LazyInstance<UIThread>::GetIfExists();
}

// Without an application this is false, so Run then posts instead of calling.
bool UIThread::IsUIThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

UIThread::UIThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    CHECK(IsUIThread()) << "the main-thread dispatcher is made off the application's thread";
    if (thread() != app->thread())
      moveToThread(app->thread());
  }
}

UIThread::~UIThread() = default;

std::shared_ptr<UIThread::Token> UIThread::Run(Function function, void* user_data) {
  if (!function)
    return nullptr;
  auto token = std::make_shared<Token>();
  if (IsUIThread()) {
    function(user_data);
    token->MarkDone();
    return token;
  }
  // Qt owns the event from here and may already have deleted it when this returns; the local token
  // keeps its own reference.
  QCoreApplication::postEvent(this, new UIThreadEvent(function, user_data, token),
                              Qt::NormalEventPriority);
  return token;
}

bool UIThread::event(QEvent* event) {
  if (event->type() == UIThreadEvent::kType) {
    // Other senders use the same type number; only our own events carry a call.
    if (auto* call = dynamic_cast<UIThreadEvent*>(event)) {
      call->Run();
      return true;
    }
  }
  return QObject::event(event);
}

}  // namespace vell

#include "view/base/ui_task_event.h"

#include <QCoreApplication>

#include <utility>

// Qt hands posted events between threads under its own futex-based locks, which the thread
// sanitizer does not see. The hand-off of an event is declared to it explicitly, so the
// event's contents, written on the posting thread, are known to be visible to the receiver.
#if defined(__SANITIZE_THREAD__)
#define VELL_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELL_TSAN_HANDOFF 1
#endif
#endif

#if defined(VELL_TSAN_HANDOFF)
#include <sanitizer/tsan_interface.h>
#endif

namespace vell {
namespace {

void ReleaseToReceiver([[maybe_unused]] QEvent* event) {
#if defined(VELL_TSAN_HANDOFF)
  __tsan_release(event);
#endif
}

void AcquireFromPoster([[maybe_unused]] QEvent* event) {
#if defined(VELL_TSAN_HANDOFF)
  __tsan_acquire(event);
#endif
}

}  // namespace

UITaskEvent::UITaskEvent(RequestManager::Done done, RequestManager::TokenPtr token)
    : QEvent(kType), done_(std::move(done)), token_(std::move(token)) {}

UITaskEvent::~UITaskEvent() = default;

void UITaskEvent::Post(QObject* receiver,
                       RequestManager::Done done,
                       RequestManager::TokenPtr token) {
  auto* event = new UITaskEvent(std::move(done), std::move(token));
  ReleaseToReceiver(event);
  QCoreApplication::postEvent(receiver, event);
}

UITaskEvent* UITaskEvent::Receive(QEvent* event) {
  AcquireFromPoster(event);
  if (event->type() != kType)
    return nullptr;
  return dynamic_cast<UITaskEvent*>(event);
}

void UITaskEvent::Run() const {
  if (done_)
    done_(token_);
}

}  // namespace vell

/*
 * Moves a completion callback and its token into a heap-allocated Qt event, queues it for a
 * receiver, and recovers the typed event on the receiving side, where Run makes the call.
 */
#include "view/base/ui_task_event.h"

#include <QCoreApplication>

#include <utility>

#include "base/tsan_handoff.h"

namespace vell {

UITaskEvent::UITaskEvent(RequestManager::Done done, RequestManager::TokenPtr token)
    : QEvent(kType), done_(std::move(done)), token_(std::move(token)) {}

UITaskEvent::~UITaskEvent() = default;

void UITaskEvent::Post(QObject* receiver,
                       RequestManager::Done done,
                       RequestManager::TokenPtr token) {
  auto* event = new UITaskEvent(std::move(done), std::move(token));
  // Qt hands posted events over under locks the thread sanitizer does not see.
  TsanRelease(event);
  // postEvent takes ownership, so nothing here may touch or delete the event afterwards.
  QCoreApplication::postEvent(receiver, event);
}

UITaskEvent* UITaskEvent::Receive(QEvent* event) {
  TsanAcquire(event);
  if (event->type() != kType)
    return nullptr;
  return dynamic_cast<UITaskEvent*>(event);
}

void UITaskEvent::Run() const {
  if (done_)
    done_(token_);
}

}  // namespace vell

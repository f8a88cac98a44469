#include "view/base/layout_thread.h"

#include <QEvent>

#include "view/base/item_layout_manager.h"

// Qt hands posted events between threads under its own futex-based locks, which the thread
// sanitizer does not see; the hand-off of a request event is declared to it explicitly.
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

QEvent* LayoutThread::MakeRequestEvent() {
  auto* event = new QEvent(static_cast<QEvent::Type>(kEventType));
#if defined(VELL_TSAN_HANDOFF)
  __tsan_release(event);
#endif
  return event;
}

bool LayoutThread::event(QEvent* event) {
#if defined(VELL_TSAN_HANDOFF)
  __tsan_acquire(event);
#endif
  if (event->type() == static_cast<QEvent::Type>(kEventType)) {
    ItemLayoutManager::Instance()->DoRequestLayout();
    return true;
  }
  return QThread::event(event);
}

}  // namespace vell

#include "view/base/layout_thread.h"

#include <QEvent>

#include "base/tsan_handoff.h"
#include "view/base/item_layout_manager.h"

namespace vell {

QEvent* LayoutThread::MakeRequestEvent() {
  auto* event = new QEvent(static_cast<QEvent::Type>(kEventType));
  // Qt hands posted events over under locks the thread sanitizer does not see.
  TsanRelease(event);
  return event;
}

bool LayoutThread::event(QEvent* event) {
  TsanAcquire(event);
  if (event->type() == static_cast<QEvent::Type>(kEventType)) {
    ItemLayoutManager::Instance()->DoRequestLayout();
    return true;
  }
  return QThread::event(event);
}

}  // namespace vell

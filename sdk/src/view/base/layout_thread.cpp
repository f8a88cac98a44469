#include "view/base/layout_thread.h"

#include <QEvent>

#include "view/base/item_layout_manager.h"

namespace vell {

bool LayoutThread::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(kEventType)) {
    ItemLayoutManager::Instance()->DoRequestLayout();
    return true;
  }
  return QThread::event(event);
}

}  // namespace vell

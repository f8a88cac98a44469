// The event that carries a request's completion callback to the Qt main thread.
//
//   QCoreApplication::postEvent(request_manager, new vell::UITaskEvent(done, token));
//
// Posted by a request worker to the request manager object, which lives on the application's
// thread and calls the callback with the token when it receives the event. An event destroyed
// undelivered (its receiver went away first) simply drops the callback.
#ifndef SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_
#define SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_

#include <QEvent>

#include "view/base/request_manager.h"

namespace vell {

class UITaskEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1001);

  UITaskEvent(RequestManager::Done done, RequestManager::TokenPtr token);
  ~UITaskEvent() override;

  // Calls the carried callback with the carried token; nothing when the callback is empty.
  void Run() const;

 private:
  RequestManager::Done done_;
  RequestManager::TokenPtr token_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_

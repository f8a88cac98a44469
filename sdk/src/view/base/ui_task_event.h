// The event that carries a request's completion callback to the Qt main thread.
//
//   vell::UITaskEvent::Post(request_manager, done, token);          // on a worker
//   if (auto* task = vell::UITaskEvent::Receive(event)) task->Run();  // in event()
//
// Posted by a request worker to the request manager object, which lives on the application's
// thread and calls the callback with the token when it receives the event. An event destroyed
// undelivered (its receiver went away first) simply drops the callback.
#ifndef SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_
#define SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_

#include <QEvent>

#include "view/base/request_manager.h"

class QObject;

namespace vell {

class UITaskEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1001);

  UITaskEvent(RequestManager::Done done, RequestManager::TokenPtr token);
  ~UITaskEvent() override;

  // Posts a new event with `done` and `token` to `receiver` (normal priority); any thread.
  static void Post(QObject* receiver, RequestManager::Done done, RequestManager::TokenPtr token);

  // `event` as a UITaskEvent, or null when it is another event; on the receiver's thread.
  static UITaskEvent* Receive(QEvent* event);

  // Calls the carried callback with the carried token; nothing when the callback is empty.
  void Run() const;

 private:
  RequestManager::Done done_;
  RequestManager::TokenPtr token_;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_UI_TASK_EVENT_H_

// The event of type 1001 that carries one UIThread::Run call to the main thread.
//
// Made by UIThread::Run on the posting thread, owned by Qt's event queue once posted, and run
// and destroyed on the receiver's thread. The user pointer is not owned. Destroying the event
// marks its token done whether or not its function ran, so a waiter is never left behind by an
// event that Qt discarded with its receiver.
#ifndef SDK_SRC_BASE_UI_THREAD_EVENT_H_
#define SDK_SRC_BASE_UI_THREAD_EVENT_H_

#include <QEvent>

#include <memory>

#include "base/ui_thread.h"

namespace vell {

class UIThreadEvent : public QEvent {
 public:
  // The first user type after QEvent::User (1000); other receivers use the same number.
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);

  UIThreadEvent(UIThread::Function function,
                void* user_data,
                std::shared_ptr<UIThread::Token> token);
  ~UIThreadEvent() override;

  // Calls the function (when it is not null), then marks the token done.
  void Run();

 private:
  UIThread::Function function_;
  void* user_data_;
  std::shared_ptr<UIThread::Token> token_;
};

}  // namespace vell

#endif  // SDK_SRC_BASE_UI_THREAD_EVENT_H_

#include "base/ui_thread_event.h"

#include <utility>

namespace vell {

UIThreadEvent::UIThreadEvent(UIThread::Function function,
                             void* user_data,
                             std::shared_ptr<UIThread::Token> token)
    : QEvent(kType), function_(function), user_data_(user_data), token_(std::move(token)) {}

UIThreadEvent::~UIThreadEvent() {
  // Marking done twice is harmless; marking it here releases the waiters of an event that
  // never ran.
  if (token_)
    token_->MarkDone();
}

void UIThreadEvent::Run() {
  if (function_)
    function_(user_data_);
  if (token_)
    token_->MarkDone();
}

}  // namespace vell

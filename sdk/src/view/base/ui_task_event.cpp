#include "view/base/ui_task_event.h"

#include <utility>

namespace vell {

UITaskEvent::UITaskEvent(RequestManager::Done done, RequestManager::TokenPtr token)
    : QEvent(kType), done_(std::move(done)), token_(std::move(token)) {}

UITaskEvent::~UITaskEvent() = default;

void UITaskEvent::Run() const {
  if (done_)
    done_(token_);
}

}  // namespace vell

// Test access to the seat layout's inner steps: apply a layout in-process without the device
// service, run one request on the calling thread, and run code on the layout thread behind the
// requests already posted to it.
//
//   vell_test::ItemLayoutManagerPeer::ApplyLayout(layout);
//   vell_test::ItemLayoutManagerPeer::RunOnLayoutThread([] { ... }, /*wait=*/true);
//
// Header only; works on vell::ItemLayoutManager::Instance(). ApplyLayout and DoRequestLayout
// may be called from any thread, as the layout thread would; RunOnLayoutThread needs a started
// layout thread (false without one) that the test does not stop meanwhile and, when waiting,
// must not run on the layout thread.
#ifndef TESTS_SUPPORT_ITEM_LAYOUT_MANAGER_PEER_H_
#define TESTS_SUPPORT_ITEM_LAYOUT_MANAGER_PEER_H_

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "pilot_types.h"
#include "view/base/item_layout_manager.h"
#include "view/base/layout_thread.h"

#if defined(__SANITIZE_THREAD__)
#define VELL_TEST_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELL_TEST_TSAN_HANDOFF 1
#endif
#endif
#if defined(VELL_TEST_TSAN_HANDOFF)
#include <sanitizer/tsan_interface.h>
#endif

namespace vell_test {

class ItemLayoutManagerPeer {
 public:
  static void ApplyLayout(const pilot::Layout& layout) {
    vell::ItemLayoutManager::Instance()->ApplyLayout(layout);
  }

  // Applies `layout` and marks it arrived, as a successful request does, without the signals.
  static void ApplyArrivedLayout(const pilot::Layout& layout) {
    vell::ItemLayoutManager* manager = vell::ItemLayoutManager::Instance();
    manager->ApplyLayout(layout);
    manager->layouted_.store(true);
  }

  static void DoRequestLayout() { vell::ItemLayoutManager::Instance()->DoRequestLayout(); }

  static pilot::LayoutParam MakeLayoutParam() { return vell::ItemLayoutManager::MakeLayoutParam(); }

  // Queues `function` on the layout thread after every event posted to it so far; with `wait`
  // returns once it has run.
  static bool RunOnLayoutThread(std::function<void()> function, bool wait) {
    vell::ItemLayoutManager* manager = vell::ItemLayoutManager::Instance();
    vell::LayoutThread* thread = nullptr;
    {
      std::lock_guard<std::mutex> lock(manager->thread_mutex_);
      thread = manager->layout_thread_;
    }
    if (!thread)
      return false;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Not under the thread lock: the function may ask for a layout itself.
    QCoreApplication::postEvent(thread, new TaskEvent(std::move(function), std::move(done)));
    if (wait)
      finished.wait();
    return true;
  }

  // Returns once every request posted before the call has been handled.
  static bool Flush() {
    return RunOnLayoutThread([] {}, true);
  }

 private:
  // The layout thread passes events other than requests on to QThread, which ignores them;
  // Qt then deletes the event on that thread, so the task runs in the destructor. The
  // hand-off is declared to the thread sanitizer, which does not see Qt's locks.
  class TaskEvent : public QEvent {
   public:
    TaskEvent(std::function<void()> function, std::shared_ptr<std::promise<void>> done)
        : QEvent(QEvent::Type(QEvent::User + 900)),
          function_(std::move(function)),
          done_(std::move(done)) {
#if defined(VELL_TEST_TSAN_HANDOFF)
      __tsan_release(this);
#endif
    }
    ~TaskEvent() override {
#if defined(VELL_TEST_TSAN_HANDOFF)
      __tsan_acquire(this);
#endif
      if (function_)
        function_();
      done_->set_value();
    }

   private:
    std::function<void()> function_;
    std::shared_ptr<std::promise<void>> done_;
  };
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_ITEM_LAYOUT_MANAGER_PEER_H_

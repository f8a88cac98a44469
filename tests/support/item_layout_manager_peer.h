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

#include <QMetaObject>

#include <functional>
#include <mutex>
#include <utility>

#include "pilot_types.h"
#include "view/base/item_layout_manager.h"
#include "view/base/layout_thread.h"

namespace vell_test {

class ItemLayoutManagerPeer {
 public:
  static void ApplyLayout(const pilot::Layout& layout) {
    vell::ItemLayoutManager::Instance()->ApplyLayout(layout);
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
    // Not under the thread lock: the function may ask for a layout itself.
    if (!thread)
      return false;
    return QMetaObject::invokeMethod(thread, std::move(function),
                                     wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
  }

  // Returns once every request posted before the call has been handled.
  static bool Flush() {
    return RunOnLayoutThread([] {}, true);
  }
};

}  // namespace vell_test

#endif  // TESTS_SUPPORT_ITEM_LAYOUT_MANAGER_PEER_H_

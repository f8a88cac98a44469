// The seat layout's own thread: every layout request runs here, one per posted event.
//
//   auto* thread = new vell::LayoutThread();
//   thread->moveToThread(thread);  // events posted to it are handled on it
//   thread->start(QThread::InheritPriority);
//   QCoreApplication::postEvent(thread, vell::LayoutThread::MakeRequestEvent());
//
// The object lives on the thread it runs, so its event handler runs there: an event of type
// kEventType runs ItemLayoutManager::DoRequestLayout; every other event goes to QThread. Owned
// and started, stopped and deleted by vell::ItemLayoutManager on the Qt main thread.
#ifndef SDK_SRC_VIEW_BASE_LAYOUT_THREAD_H_
#define SDK_SRC_VIEW_BASE_LAYOUT_THREAD_H_

#include <QThread>

namespace vell {

class LayoutThread : public QThread {
  Q_OBJECT

 public:
  // The custom event that carries one layout request.
  static constexpr int kEventType = 1001;

  LayoutThread() = default;
  ~LayoutThread() override = default;

  // A new request event, ready to post to the thread (which takes ownership).
  static QEvent* MakeRequestEvent();

 protected:
  bool event(QEvent* event) override;
};

}  // namespace vell

#endif  // SDK_SRC_VIEW_BASE_LAYOUT_THREAD_H_

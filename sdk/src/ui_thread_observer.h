// UIThreadObserver: the Qt-side host's listener on the Qt main thread. It turns events of the
// Qt side into work of the process-wide host object: when the process's QCoreApplication is
// destroyed (in mode 1 the host destroys its own), it tears the Qt side down (state 0
// reported, view controller and application object gone) and drops the running flag.
//
//   auto observer = std::make_shared<vell::UIThreadObserver>();
//   observer->ConnectApplication(QCoreApplication::instance());
//
// Ownership: held by VellUIThread from the start-up until the teardown (or process exit).
// Created, connected and destroyed on the Qt main thread; its slots run there.
#ifndef SDK_SRC_UI_THREAD_OBSERVER_H_
#define SDK_SRC_UI_THREAD_OBSERVER_H_

#include <QObject>

class QCoreApplication;

namespace vell {

class UIThreadObserver : public QObject {
  Q_OBJECT

 public:
  UIThreadObserver();
  ~UIThreadObserver() override;

  UIThreadObserver(const UIThreadObserver&) = delete;
  UIThreadObserver& operator=(const UIThreadObserver&) = delete;

  // Links the application's destroyed signal to OnApplicationDestroyed; null does nothing.
  void ConnectApplication(QCoreApplication* application);

 public slots:
  // DestroyUI, then the running flag cleared.
  void OnApplicationDestroyed();
};

}  // namespace vell

#endif  // SDK_SRC_UI_THREAD_OBSERVER_H_

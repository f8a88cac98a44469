#include "ui_thread_observer.h"

#include <QCoreApplication>

#include "base/logging.h"
#include "vell_ui_thread.h"

namespace vell {

UIThreadObserver::UIThreadObserver() = default;

UIThreadObserver::~UIThreadObserver() = default;

void UIThreadObserver::ConnectApplication(QCoreApplication* application) {
  if (!application)
    return;
  // Direct: the application object and the observer live on the same (Qt main) thread, and
  // the teardown must run while the application is being destroyed, not later.
  connect(application, &QObject::destroyed, this, &UIThreadObserver::OnApplicationDestroyed,
          Qt::DirectConnection);
}

void UIThreadObserver::OnApplicationDestroyed() {
  LOG(INFO) << "application object destroyed, tearing the library's UI down";
  VellUIThread* host = VellUIThread::Instance();
  host->DestroyUI();
  host->SetRunning(false);
}

}  // namespace vell

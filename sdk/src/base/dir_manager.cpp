/*
 * Hands out one lazily created QObject and settles which thread it belongs to as it is
 * constructed.
 */
#include "base/dir_manager.h"

#include <QCoreApplication>
#include <QThread>

#include "base/lazy_instance.h"
#include "base/logging.h"

namespace vell {

DirManager* DirManager::Instance() {
  return LazyInstance<DirManager>::Get([] { return new DirManager(); });
}

DirManager* DirManager::InstanceIfExists() {
  return LazyInstance<DirManager>::GetIfExists();
}

DirManager::DirManager() {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    CHECK(QThread::currentThread() == application->thread());
    // A failed CHECK only logs, so construction on another thread still reaches this move.
    if (thread() != application->thread())
      moveToThread(application->thread());
  }
}

DirManager::~DirManager() = default;

bool DirManager::Initialize() {
  return true;
}

}  // namespace vell

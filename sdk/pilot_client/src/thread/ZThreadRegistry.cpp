#include "thread/ZThreadRegistry.h"

#include <algorithm>
#include <utility>

#include "thread/ZGetLayoutThread.h"
#include "thread/ZThreadBase.h"

namespace pilot {

ZThreadRegistry* ZThreadRegistry::Instance() {
  // Never destroyed: a host that returns from main without stopping the library runs the
  // static destructors while request and poll threads still look threads up here; the
  // library's own exit hook, which stops those threads, runs after them.
  static ZThreadRegistry* const registry = new ZThreadRegistry();
  return registry;
}

bool ZThreadRegistry::Add(std::shared_ptr<ZThreadBase> thread) {
  if (!thread)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(threads_.begin(), threads_.end(), thread) != threads_.end())
    return false;
  threads_.push_back(std::move(thread));
  return true;
}

std::shared_ptr<ZThreadBase> ZThreadRegistry::Find(int32_t kind, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<ZThreadBase>& thread : threads_) {
    if (thread->GetKind() == kind && thread->GetName() == name)
      return thread;
  }
  return nullptr;
}

std::shared_ptr<ZGetLayoutThread> ZThreadRegistry::FindLayoutThread(const std::string& name) {
  return std::dynamic_pointer_cast<ZGetLayoutThread>(Find(kThreadKindLayout, name));
}

bool ZThreadRegistry::StopAll() {
  std::vector<std::shared_ptr<ZThreadBase>> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (const std::shared_ptr<ZThreadBase>& thread : threads)
    thread->Stop();
  return true;
}

}  // namespace pilot

/*
 * Records the built-in resource ids with their image paths in a mutex-guarded map. The first
 * registration of an id wins, and the result tells the caller whether it was first.
 */
#include "view/base/document/document_resource_registry.h"

#include "base/lazy_instance.h"

namespace vell {

DocumentResourceRegistry* DocumentResourceRegistry::Instance() {
  return LazyInstance<DocumentResourceRegistry>::Get(
      [] { return new DocumentResourceRegistry(); });
}

DocumentResourceRegistry* DocumentResourceRegistry::InstanceIfExists() {
  return LazyInstance<DocumentResourceRegistry>::GetIfExists();
}

DocumentResourceRegistry::DocumentResourceRegistry() = default;
DocumentResourceRegistry::~DocumentResourceRegistry() = default;

bool DocumentResourceRegistry::Add(const std::string& id, const std::string& path) {
  // Check and insert share one lock, so of two threads adding the same id one gets true.
  std::lock_guard<std::mutex> lock(mutex_);
  if (resources_.count(id))
    return false;
  resources_[id] = std::make_shared<DocumentResourceID>(DocumentResourceID{id, path});
  return true;
}

}  // namespace vell

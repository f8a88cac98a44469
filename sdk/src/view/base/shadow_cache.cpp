/*
 * Keeps rendered shadows in one process-wide map, which Find, Insert and Count access under a
 * single mutex. The state is never freed, so it stays usable while static objects are destroyed.
 */
#include "view/base/shadow_cache.h"

#include <map>
#include <mutex>

namespace base {
namespace {

struct CacheState {
  std::mutex mutex;
  std::map<ShadowKey, QImage> images;
};

CacheState& State() {
  static CacheState* const state = new CacheState();
  return *state;
}

// Made at load time, before any thread can ask for a shadow.
[[maybe_unused]] CacheState& g_state = State();

}  // namespace

QImage ShadowCache::Find(const ShadowKey& key) {
  CacheState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.images.find(key);
  // A miss gives a null image.
  return it == state.images.end() ? QImage() : it->second;
}

void ShadowCache::Insert(const ShadowKey& key, const QImage& image) {
  CacheState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Replaces an image already stored under the same key.
  state.images[key] = image;
}

size_t ShadowCache::Count() {
  CacheState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.images.size();
}

}  // namespace base

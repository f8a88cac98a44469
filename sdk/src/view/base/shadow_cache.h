// The process-wide cache of rendered drop shadows, so that each distinct shadow is blurred once.
//
//   QImage image = base::ShadowCache::Find(key);  // a (shared) copy, or a null image
//   base::ShadowCache::Insert(key, rendered);     // adds or replaces
//
// Entries are never removed. The map and its mutex are immortal (allocated once, never freed),
// because the shadow worker may still render while the process's statics are destroyed. Every
// call holds the one cache mutex; any thread may call.
#ifndef SDK_SRC_VIEW_BASE_SHADOW_CACHE_H_
#define SDK_SRC_VIEW_BASE_SHADOW_CACHE_H_

#include <QImage>

#include <cstddef>

#include "view/base/shadow_key.h"

namespace base {

class ShadowCache {
 public:
  static QImage Find(const ShadowKey& key);
  static void Insert(const ShadowKey& key, const QImage& image);
  // How many distinct shadows are held (diagnostics and tests).
  static size_t Count();

  ShadowCache() = delete;
};

}  // namespace base

#endif  // SDK_SRC_VIEW_BASE_SHADOW_CACHE_H_

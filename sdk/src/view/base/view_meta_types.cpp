#include "view/base/view_meta_types.h"

#include <mutex>

#include "base/meta_types.h"

namespace vell {

void RegisterViewMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The views' signals also carry the core's and the model's types.
    RegisterMetaTypes();
    // Each view adds its own queued and widget types below.
  });
}

}  // namespace vell

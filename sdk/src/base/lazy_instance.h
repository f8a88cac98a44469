// The lazy-singleton protocol every manager of the library follows.
//
//   UIConfig* UIConfig::Instance() {
//     return vell::LazyInstance<UIConfig>::Get([] { return new UIConfig(); });
//   }
//   UIConfig* UIConfig::InstanceIfExists() { return vell::LazyInstance<UIConfig>::GetIfExists(); }
//
// One atomic slot per class holds null, kInstanceCreating while one thread constructs the
// object, or the object. One compare-and-exchange decides who constructs; the others spin
// (yielding) until the object is published. The new object's deletion is registered with the
// current AtExitManager, after which the slot is null again and a later Get() makes a fresh
// object. Construction runs outside any lock, so a constructor may ask for other singletons
// but never, directly or indirectly, for its own class.
//
// Teardown code (destructors that run at process exit) uses GetIfExists(), which never creates.
#ifndef SDK_SRC_BASE_LAZY_INSTANCE_H_
#define SDK_SRC_BASE_LAZY_INSTANCE_H_

#include <atomic>
#include <cstdint>

#include "base/at_exit_manager.h"

namespace vell {

using InstanceSlot = std::atomic<uintptr_t>;

// Stored in a slot while its object is being constructed; never a valid object address.
constexpr uintptr_t kInstanceCreating = 1;

// Spins, yielding, while `slot` holds the creating marker; returns the first other value.
uintptr_t WaitForInstance(InstanceSlot* slot);

template <typename T>
class LazyInstance {
 public:
  // The one object of T, made with `create()` (which returns a new T*) on first use.
  template <typename Create>
  static T* Get(Create create) {
    uintptr_t value = slot_.load(std::memory_order_acquire);
    if (value != 0 && value != kInstanceCreating)
      return reinterpret_cast<T*>(value);
    uintptr_t expected = 0;
    if (!slot_.compare_exchange_strong(expected, kInstanceCreating))
      return reinterpret_cast<T*>(WaitForInstance(&slot_));
    T* instance = create();
    slot_.exchange(reinterpret_cast<uintptr_t>(instance));
    AtExitManager::RegisterCallback([] {
      uintptr_t current = slot_.load();
      if (current != 0 && current != kInstanceCreating)
        delete reinterpret_cast<T*>(current);
      slot_.exchange(0);
    });
    return instance;
  }

  // The object, or null while none exists or one is being constructed.
  static T* GetIfExists() {
    uintptr_t value = slot_.load(std::memory_order_acquire);
    if (value == 0 || value == kInstanceCreating)
      return nullptr;
    return reinterpret_cast<T*>(value);
  }

 private:
  static inline InstanceSlot slot_{0};
};

}  // namespace vell

#endif  // SDK_SRC_BASE_LAZY_INSTANCE_H_

/*
 * Yields until the creating marker is replaced; the acquire loads make the finished instance's
 * contents visible to the waiter.
 */
#include "ipc/lazy_singleton.h"

#include <thread>

namespace pilot {

uintptr_t WaitForSingletonInstance(SingletonSlot* slot) {
  uintptr_t value = slot->load(std::memory_order_acquire);
  while (value == kSingletonCreating) {
    std::this_thread::yield();
    value = slot->load(std::memory_order_acquire);
  }
  return value;
}

}  // namespace pilot

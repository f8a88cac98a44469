/*
 * Polls a slot until the constructing thread publishes; the acquire loads make the finished
 * object's contents visible to the waiter.
 */
#include "base/lazy_instance.h"

#include <chrono>
#include <thread>

namespace vell {

uintptr_t WaitForInstance(InstanceSlot* slot) {
  uintptr_t value = slot->load(std::memory_order_acquire);
  while (value == kInstanceCreating) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(0));
    value = slot->load(std::memory_order_acquire);
  }
  return value;
}

}  // namespace vell

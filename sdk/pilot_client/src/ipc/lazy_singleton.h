// Lazily created, never destroyed process-wide instances (the pipe table, the notify
// channel, the client state, the capture task record). Each lives in an atomic slot that
// holds null, kSingletonCreating while one thread constructs the instance, or the instance.
//
//   IpcPipeTable* IpcPipeTable::Instance() {
//     static SingletonSlot slot{0};
//     return GetLazySingleton<IpcPipeTable>(&slot, [] { return new IpcPipeTable(); });
//   }
//
// Exactly one thread constructs; every caller gets the same instance. Instances are never
// destroyed, so threads still running during process exit never touch a freed one.
#ifndef SDK_PILOT_CLIENT_SRC_IPC_LAZY_SINGLETON_H_
#define SDK_PILOT_CLIENT_SRC_IPC_LAZY_SINGLETON_H_

#include <atomic>
#include <cstdint>

namespace pilot {

using SingletonSlot = std::atomic<uintptr_t>;

constexpr uintptr_t kSingletonCreating = 1;

// Waits, yielding between reads, while another thread creates the instance; returns the
// value that replaced the marker.
uintptr_t WaitForSingletonInstance(SingletonSlot* slot);

// The instance in `slot`, made with `create()` (which returns a new T*) on first use.
template <typename T, typename Create>
T* GetLazySingleton(SingletonSlot* slot, Create create) {
  uintptr_t value = slot->load(std::memory_order_acquire);
  if (value != 0 && value != kSingletonCreating)
    return reinterpret_cast<T*>(value);
  uintptr_t expected = 0;
  if (!slot->compare_exchange_strong(expected, kSingletonCreating, std::memory_order_acq_rel))
    return reinterpret_cast<T*>(WaitForSingletonInstance(slot));
  T* instance = create();
  slot->exchange(reinterpret_cast<uintptr_t>(instance), std::memory_order_acq_rel);
  return instance;
}

}  // namespace pilot

#endif  // SDK_PILOT_CLIENT_SRC_IPC_LAZY_SINGLETON_H_

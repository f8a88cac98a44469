// SpinLock: a 32-bit lock for very short critical sections (copying a small block), taken by
// exchanging 1 into the flag. While the exchange finds it held, the taker re-reads the flag
// until it is 0, pausing the processor between reads 1, 2, 4, ... doubling up to 64 times and
// then 64 times each read; then it tries the exchange again. Released by storing 0.
//
//   vell::SpinLock lock;
//   { vell::SpinLock::Scope hold(lock); copy = block; }
//
// Never held across a call that may block or take another lock. Any thread; not recursive.
// Header only.
#ifndef SDK_SRC_SPIN_LOCK_H_
#define SDK_SRC_SPIN_LOCK_H_

#include <atomic>
#include <cstdint>
#include <thread>

namespace vell {

class SpinLock {
 public:
  static constexpr int kMaxPauses = 64;

  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void Lock() {
    while (flag_.exchange(1, std::memory_order_acquire) == 1) {
      int pauses = 1;
      while (flag_.load(std::memory_order_relaxed) != 0) {
        for (int i = 0; i < pauses; ++i)
          Pause();
        if (pauses < kMaxPauses)
          pauses *= 2;
      }
    }
  }

  void Unlock() { flag_.store(0, std::memory_order_release); }

  class Scope {
   public:
    explicit Scope(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
    ~Scope() { lock_.Unlock(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SpinLock& lock_;
  };

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

  std::atomic<int32_t> flag_{0};
};

}  // namespace vell

#endif  // SDK_SRC_SPIN_LOCK_H_

// Declares to the thread sanitizer a hand-off that goes through Qt's own locks, which it does
// not see (Qt is not built with it): an object written on one thread and posted, as an event,
// to another.
//
//   vell::TsanRelease(event);                        // posting thread, before postEvent
//   QCoreApplication::postEvent(receiver, event);
//   ...
//   vell::TsanAcquire(event);                        // receiving thread, in event()
//
// Both do nothing in builds without the thread sanitizer. Header only.
#ifndef SDK_SRC_BASE_TSAN_HANDOFF_H_
#define SDK_SRC_BASE_TSAN_HANDOFF_H_

#if defined(__SANITIZE_THREAD__)
#define VELL_TSAN_ANNOTATE_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELL_TSAN_ANNOTATE_HANDOFF 1
#endif
#endif

#if defined(VELL_TSAN_ANNOTATE_HANDOFF)
#include <sanitizer/tsan_interface.h>
#endif

namespace vell {

inline void TsanRelease([[maybe_unused]] const void* address) {
#if defined(VELL_TSAN_ANNOTATE_HANDOFF)
  __tsan_release(const_cast<void*>(address));
#endif
}

inline void TsanAcquire([[maybe_unused]] const void* address) {
#if defined(VELL_TSAN_ANNOTATE_HANDOFF)
  __tsan_acquire(const_cast<void*>(address));
#endif
}

}  // namespace vell

#endif  // SDK_SRC_BASE_TSAN_HANDOFF_H_

/*
 * Converts the system clock's time since its epoch to whole 100-ns ticks, cutting off any finer
 * remainder.
 */
#include "platform/clock.h"

#include <chrono>

namespace vell {
namespace platform {

int64_t SystemTimeIn100ns() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
}  // namespace vell

// The wall clock in the unit the device service uses for call headers and idle times.
//
//   int64_t now = vell::platform::SystemTimeIn100ns();  // 100-ns ticks since 1970-01-01 UTC
//
// It follows the system clock, so it can jump when the clock is set; measure pauses and
// time-outs with std::chrono::steady_clock instead. Any thread may call.
#ifndef SDK_PLATFORM_CLOCK_H_
#define SDK_PLATFORM_CLOCK_H_

#include <cstdint>

namespace vell {
namespace platform {

// One second is 10,000,000 ticks.
constexpr int64_t kTicksPerSecond = 10000000;

// Current system time in 100-ns units since 1970-01-01 00:00 UTC.
int64_t SystemTimeIn100ns();

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_CLOCK_H_

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vell {
namespace platform {
namespace {

int64_t SystemClockIn100ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() /
         100;
}

TEST(ClockTest, CountsHundredNanosecondUnitsSince1970) {
  const int64_t before = SystemClockIn100ns();
  const int64_t now = SystemTimeIn100ns();
  const int64_t after = SystemClockIn100ns();
  // Generous window against a clock step between the readings.
  EXPECT_GE(now, before - kTicksPerSecond);
  EXPECT_LE(now, after + kTicksPerSecond);
  // Milliseconds or microseconds would be off by orders of magnitude: 2020-01-01 is
  // 1577836800 s after the epoch.
  EXPECT_GT(now, 1577836800LL * kTicksPerSecond);
  EXPECT_LT(now, 4102444800LL * kTicksPerSecond);  // 2100-01-01
}

}  // namespace
}  // namespace platform
}  // namespace vell

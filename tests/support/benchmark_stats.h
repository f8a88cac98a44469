// Figures of the benchmark programs. Header only; any thread.
//
//   std::printf("%.1f ms\n", vell_test::Median(round_ms));
#ifndef TESTS_SUPPORT_BENCHMARK_STATS_H_
#define TESTS_SUPPORT_BENCHMARK_STATS_H_

#include <algorithm>
#include <vector>

namespace vell_test {

// The median of `values` (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_BENCHMARK_STATS_H_

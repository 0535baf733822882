#pragma once

// How far a set of measured times was from the time set, as both benchmarks print it: one line
// with the count, the median deviation and the 99th percentile and worst of its magnitude.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace sorvani::bench {

inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Prints nothing for an empty set.
inline void report(const char* label, const std::vector<double>& deviations) {
  if (deviations.empty()) return;
  std::vector<double> magnitudes;
  for (double d : deviations) magnitudes.push_back(std::abs(d));
  std::printf("  %-34s n=%-4zu median %+7.3f ms   p99 |dev| %7.3f ms   worst |dev| %7.3f ms\n", label,
              deviations.size(), percentile(deviations, 0.5), percentile(magnitudes, 0.99),
              *std::max_element(magnitudes.begin(), magnitudes.end()));
}

}  // namespace sorvani::bench

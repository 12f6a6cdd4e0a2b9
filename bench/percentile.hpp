// The 95th percentile of a benchmark's repetitions, for
// `->ComputeStatistics("p95", quorvex_bench::percentile95)`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvex_bench {

inline double percentile95(const std::vector<double>& values) {
  if (values.empty()) return 0;
  std::vector<double> sorted = values;
  std::ranges::sort(sorted);
  const auto index = static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace quorvex_bench

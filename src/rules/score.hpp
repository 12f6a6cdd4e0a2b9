// The health score: one number from 0 to 100 that condenses a scan's
// readings, reachability and open issues. Computed in 32-bit floats, as the
// stored samples always have been, so figures stay comparable over time.
#pragma once

#include "models/records.hpp"

#include <cstdint>

namespace quorvex_lib::rules {

struct ScoreInput {
  const models::HealthMetrics& metrics;
  std::uint64_t open_critical = 0;
  std::uint64_t open_warning = 0;
  // With no disk listed at all the disk term is left out.
  bool disk_known = true;
};

std::uint8_t health_score(const ScoreInput& input);

}  // namespace quorvex_lib::rules

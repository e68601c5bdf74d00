// Buffers of the marriage market, reused by every search, and the tallies of
// the age-difference targets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "population/records.h"

namespace tamrel {

constexpr int kAgeDiffSlots = 400;  // husband's advantage in years + 200

struct MarketState {
  std::unique_ptr<person*[]> mq_w;
  int32_t mq_count = 0;
  int32_t mq_capacity = 0;
  std::unique_ptr<int32_t[]> mq_sample;
  int32_t mq_sample_capacity = 0;

  std::vector<double> marriage_agetarget = std::vector<double>(MAXGROUPS * kAgeDiffSlots, 0.0);
  std::vector<int32_t> marriage_ageobs = std::vector<int32_t>(MAXGROUPS * kAgeDiffSlots, 0);
  std::vector<int32_t> marriage_tots = std::vector<int32_t>(MAXGROUPS, 0);
};

}  // namespace tamrel

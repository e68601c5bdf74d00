// Buffers of the marriage market, reused by every search, and the tallies of
// the age-difference targets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "types/records.h"

namespace tamrel {

constexpr int kAgeDiffSlots = 400;  // husband's advantage in years + 200

// The options a table of scores by age difference was made for.
struct ScoreTableKey {
  int32_t agedif_min = 0;
  int32_t agedif_max = -1;
  double peak_age = 0.0;
  double slope_ratio = 0.0;
  bool operator==(const ScoreTableKey& o) const {
    return agedif_min == o.agedif_min && agedif_max == o.agedif_max && peak_age == o.peak_age &&
           slope_ratio == o.slope_ratio;
  }
};

struct MarketState {
  std::unique_ptr<person*[]> mq_w;
  int32_t mq_count = 0;
  int32_t mq_capacity = 0;
  std::unique_ptr<int32_t[]> mq_sample;
  int32_t mq_sample_capacity = 0;
  // The queue positions drawn into the sample so far, one bit each; all
  // clear between searches.
  std::vector<uint64_t> sample_taken;
  // The score of each candidate of a search, by its place in the sample.
  std::vector<double> mq_scores;
  std::vector<int32_t> mq_best;  // the slots of the best score, in sample order
  // The score of each allowed age difference from the smallest on, then the
  // mark of a refused pair; made for score_table_for.
  std::vector<double> score_by_advantage;
  ScoreTableKey score_table_for;

  // Reused lists: the candidates of a random-father search and the bucket
  // slots they come from (one bucket at a time), and the household of a transit.
  std::vector<person*> father_candidates;
  std::vector<int32_t> father_slots;
  std::vector<const person*> father_kin;  // men the kin test may refuse
  std::vector<int32_t> father_refused;    // their slots in a bucket
  std::vector<person*> household;

  std::vector<double> marriage_agetarget = std::vector<double>(MAXGROUPS * kAgeDiffSlots, 0.0);
  std::vector<int32_t> marriage_ageobs = std::vector<int32_t>(MAXGROUPS * kAgeDiffSlots, 0);
  std::vector<int32_t> marriage_tots = std::vector<int32_t>(MAXGROUPS, 0);
};

}  // namespace tamrel

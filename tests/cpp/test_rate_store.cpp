#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "types/rate_store.h"

namespace tamrel {
namespace {

// Builds a chain with the given upper ages and hazards in the store's arena.
age_block* make_chain(RateStore& st, const std::vector<std::pair<int, double>>& blocks) {
  age_block* first = nullptr;
  age_block* prev = nullptr;
  for (const auto& [upper, hazard] : blocks) {
    age_block* b = st.new_block();
    b->upper_age = upper;
    b->lambda = -hazard;
    b->prev = prev;
    if (prev != nullptr) {
      prev->next = b;
    } else {
      first = b;
    }
    prev = b;
  }
  return first;
}

TEST(FillInRates, EachAgeTakesTheFirstBlockReachingIt) {
  RateStore st;
  std::array<double, MAXUMONTHS> out;
  out.fill(7.0);
  fill_in_rates(out.data(), make_chain(st, {{180, 0.1}, {600, 0.2}, {2400, 0.3}}));
  EXPECT_EQ(out[0], 0.1);
  EXPECT_EQ(out[180], 0.1);  // an upper age belongs to its own block here
  EXPECT_EQ(out[181], 0.2);
  EXPECT_EQ(out[600], 0.2);
  EXPECT_EQ(out[601], 0.3);
  EXPECT_EQ(out[2399], 0.3);
}

TEST(FillInRates, ShortNullAndShortenedChains) {
  RateStore st;
  std::array<double, MAXUMONTHS> out;
  out.fill(7.0);
  fill_in_rates(out.data(), nullptr);
  for (double v : out) ASSERT_EQ(v, 0.0);

  // A chain that stops early leaves the older ages at zero.
  fill_in_rates(out.data(), make_chain(st, {{100, 0.5}}));
  EXPECT_EQ(out[100], 0.5);
  EXPECT_EQ(out[101], 0.0);
  EXPECT_EQ(out[2399], 0.0);

  // A block ending below the ages already filled (a completed death chain
  // after a short last interval) fills nothing; the next one goes on.
  fill_in_rates(out.data(), make_chain(st, {{100, 0.1}, {95, 0.2}, {2411, 0.3}}));
  EXPECT_EQ(out[100], 0.1);
  EXPECT_EQ(out[101], 0.3);
  EXPECT_EQ(out[2399], 0.3);

  // Only the base rate counts.
  age_block* b = make_chain(st, {{2400, 0.25}});
  b->modified_lambda = -9.0;
  fill_in_rates(out.data(), b);
  EXPECT_EQ(out[1234], 0.25);
}

TEST(ResetRateStore, ClearsSlotsAndRestoresNeutralValues) {
  RateStore st;
  // One chain standing in 59 slots, as after gap filling.
  age_block* shared = make_chain(st, {{2400, 0.01}});
  for (int g = 1; g < MAXGROUPS; ++g) st.rate_set[rate_index(g, 3, 0, 1)] = shared;
  st.birth_rate_set[birth_index(2, 4, 9)] = make_chain(st, {{2400, 0.02}});
  age_table* row = st.new_row();
  st.cohab_probs[gs_index(5, 1)] = row;
  for (int m = 0; m < 12; ++m) st.lc_epsilon[lc_month_index(1, 0, m)] = row;
  st.lc_rate_set[gs_index(1, 0)] = st.lc_rate_set[gs_index(2, 0)] = st.new_lc_record();
  st.ax_vals[gs_index(1, 0)] = st.bx_vals[gs_index(1, 0)] = st.kt_vals[gs_index(1, 0)] =
      st.new_series();

  st.rate_factors[rate_index(3, 1, 1, 4)] = 2.0;
  st.duration_specific[rate_index(3, 1, 1, 4)] = 1;
  st.birth_rate_factors[0 * kMstatus + 4] = 3.0;
  st.birth_rate_factors[7 * kMstatus + 4] = 3.0;
  st.birth_target[0] = 11;
  st.birth_target[7] = 12;
  st.birth_adjust[7] = 0.5;
  st.transit_target[pair_index(0, 3)] = 13;
  st.transit_target[pair_index(3, 4)] = 14;
  st.transit_adjust[pair_index(3, 4)] = 0.5;
  st.numgroups = 9;

  reset_rate_store(st);

  for (age_block* p : st.rate_set) ASSERT_EQ(p, nullptr);
  for (age_block* p : st.birth_rate_set) ASSERT_EQ(p, nullptr);
  for (age_table* p : st.cohab_probs) ASSERT_EQ(p, nullptr);
  for (age_table* p : st.lc_epsilon) ASSERT_EQ(p, nullptr);
  for (int i = 0; i < MAXGROUPS * 2; ++i) {
    EXPECT_EQ(st.lc_rate_set[i], nullptr);
    EXPECT_EQ(st.ax_vals[i], nullptr);
    EXPECT_EQ(st.bx_vals[i], nullptr);
    EXPECT_EQ(st.kt_vals[i], nullptr);
  }
  EXPECT_TRUE(st.block_arena.empty());
  EXPECT_TRUE(st.row_arena.empty());
  EXPECT_TRUE(st.lc_arena.empty());
  EXPECT_TRUE(st.series_arena.empty());

  EXPECT_EQ(st.rate_factors[rate_index(3, 1, 1, 4)], 1.0);
  EXPECT_EQ(st.duration_specific[rate_index(3, 1, 1, 4)], 0);
  EXPECT_EQ(st.birth_rate_factors[7 * kMstatus + 4], 1.0);
  EXPECT_EQ(st.birth_target[7], -1);
  EXPECT_EQ(st.birth_adjust[7], 1.0);
  EXPECT_EQ(st.transit_target[pair_index(3, 4)], -1);
  EXPECT_EQ(st.transit_adjust[pair_index(3, 4)], 1.0);
  EXPECT_EQ(st.numgroups, 0);
  // Row 0 holds no group and keeps what it had.
  EXPECT_EQ(st.birth_rate_factors[0 * kMstatus + 4], 3.0);
  EXPECT_EQ(st.birth_target[0], 11);
  EXPECT_EQ(st.transit_target[pair_index(0, 3)], 13);
}

}  // namespace
}  // namespace tamrel

#include "types/rate_store.h"

#include <algorithm>

namespace tamrel {

void fill_in_rates(double* out, const age_block* chain) {
  std::fill(out, out + MAXUMONTHS, 0.0);
  int from = 0;
  for (const age_block* b = chain; b != nullptr && from < MAXUMONTHS; b = b->next) {
    // A block that ends below the ages already filled covers nothing new.
    if (b->upper_age < from) continue;
    const int to = std::min(b->upper_age, MAXUMONTHS - 1);
    for (int a = from; a <= to; ++a) out[a] = -b->lambda;
    from = b->upper_age + 1;
  }
}

void reset_rate_store(RateStore& st) {
  // Every slot points into the arenas, so all of them are cleared before the
  // arenas are; a chain standing in many slots is thereby released once.
  std::fill(st.rate_set.begin(), st.rate_set.end(), nullptr);
  std::fill(st.birth_rate_set.begin(), st.birth_rate_set.end(), nullptr);
  st.cohab_probs.fill(nullptr);
  st.lc_rate_set.fill(nullptr);
  st.ax_vals.fill(nullptr);
  st.bx_vals.fill(nullptr);
  st.kt_vals.fill(nullptr);
  std::fill(st.lc_epsilon.begin(), st.lc_epsilon.end(), nullptr);

  std::fill(st.rate_factors.begin(), st.rate_factors.end(), 1.0);
  std::fill(st.duration_specific.begin(), st.duration_specific.end(), 0);
  // Row 0 of the group tables holds no group and is left as it is.
  for (int g = 1; g < MAXGROUPS; ++g) {
    for (int m = 0; m < kMstatus; ++m) st.birth_rate_factors[g * kMstatus + m] = 1.0;
    st.birth_target[g] = -1;
    st.birth_adjust[g] = 1.0;
    for (int h = 1; h < MAXGROUPS; ++h) {
      st.transit_target[pair_index(g, h)] = -1;
      st.transit_adjust[pair_index(g, h)] = 1.0;
    }
  }
  st.numgroups = 0;

  st.block_arena.clear();
  st.block_arena.shrink_to_fit();
  st.row_arena.clear();
  st.row_arena.shrink_to_fit();
  st.lc_arena.clear();
  st.lc_arena.shrink_to_fit();
  st.series_arena.clear();
  st.series_arena.shrink_to_fit();
  st.chain_lists.clear();
  st.chain_lists.shrink_to_fit();
  st.chain_seeks.clear();
  st.chain_seeks.shrink_to_fit();
  st.chain_hazards.clear();
  st.chain_hazards.shrink_to_fit();
}

}  // namespace tamrel

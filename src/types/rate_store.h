// The rate store: rate chains and probability tables by group, event, sex,
// marital status and parity, the factors and targets, and the Lee-Carter
// records and series of one segment.
//
// Every chain, row, record and array is allocated from the store's arenas and
// lives until the store is reset before the next portion of the supervisory
// file; a chain may stand in many slots at once (slots hold plain pointers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "types/records.h"

namespace tamrel {

// Rate multiplier of a block, chosen by event when the block is built.
enum class Mult : uint8_t { ident, usefertmult, usedeathmult, usetransmult, usenullmult };

struct age_block {
  int32_t upper_age = 0;
  int32_t width = 0;
  double lambda =
      0.0;  // minus the monthly hazard (ln(1 - q) for probabilities); a_x in Lee-Carter blocks
  double mu = 0.0;  // b_x in Lee-Carter blocks
  double modified_lambda = 0.0;
  age_block* prev = nullptr;
  age_block* next = nullptr;
  Mult multiplier = Mult::ident;
  // Shortcuts for the waiting-time walk, set once the segment's store is
  // complete (index_rate_chains, engine/waiting_time.h). A chain without them
  // is walked block by block with the same result.
  bool zero_tail = false;     // this block and every later one have lambda exactly 0
  int32_t tail_months = 0;    // widths of this block and every later one, when zero_tail
  age_block* skip = nullptr;  // a block further on (chains in order of upper_age only)
  // This block and the run_length - 1 that follow it, when all are one month
  // wide, outside a zero tail and scaled alike: the walk reads their rates
  // from this list without following `next` from block to block.
  age_block* const* run = nullptr;
  int32_t run_length = 0;
  // On the first block of a chain of several blocks in order of upper_age: for each start
  // age c below MAXUMONTHS, the position in `blocks` of the first block with
  // upper_age > c (kPastChain when none), so a walk starts there at once.
  const uint16_t* seek = nullptr;
  age_block* const* blocks = nullptr;
  // On the first block of a birth chain whose blocks follow each other without
  // gap or overlap (each width the step of upper_age): entry a is the sum of
  // |lambda| over the months of age below a (MAXUMONTHS + 1 entries), an
  // upper bound of the hazard a walk can meet between two ages.
  const double* hazard_below = nullptr;
};

constexpr uint16_t kPastChain = UINT16_MAX;

struct age_table {
  int32_t upper_age = 0;
  double prob = 0.0;
  age_table* next = nullptr;
};

struct lc_record {
  int32_t have_ax = 0, have_bx = 0, have_k_val = 0, have_k_mean = 0, have_k_sd = 0,
          have_start_year = 0;
  double k_val = 0.0, k_mean = 0.0, k_sd = 0.0;
  int32_t start_year = 0;
  age_block* blocks = nullptr;
};

using lc_series = std::array<double, MAXUMONTHS>;

constexpr int kEvents = 64;  // 0 birth, 1 marriage, 2 divorce, 3 death, 3 + k transit to k
constexpr int kSexes = 2;
constexpr int kMstatus = 6;
constexpr int kParities = 10;

inline int rate_index(int group, int event, int sex, int mstatus) {
  return group * 768 + event * 12 + sex * 6 + mstatus;
}
inline int birth_index(int group, int mstatus, int parity) {
  return group * 60 + mstatus * 10 + parity;
}
inline int gs_index(int group, int sex) {
  return group * 2 + sex;
}
inline int lc_month_index(int group, int sex, int month) {
  return (group * 2 + sex) * MAXUMONTHS + month;
}
inline int pair_index(int from, int to) {
  return from * MAXGROUPS + to;
}

struct RateStore {
  std::vector<age_block*> rate_set = std::vector<age_block*>(MAXGROUPS * 768, nullptr);
  std::vector<age_block*> birth_rate_set = std::vector<age_block*>(MAXGROUPS * 60, nullptr);
  std::vector<double> rate_factors = std::vector<double>(MAXGROUPS * 768, 1.0);
  std::vector<double> birth_rate_factors = std::vector<double>(MAXGROUPS * kMstatus, 1.0);
  std::vector<int32_t> duration_specific = std::vector<int32_t>(MAXGROUPS * 768, 0);
  std::array<age_table*, MAXGROUPS * 2> cohab_probs{};

  std::array<int32_t, MAXGROUPS> birth_target = filled<int32_t, MAXGROUPS>(-1);
  std::array<double, MAXGROUPS> birth_adjust = filled<double, MAXGROUPS>(1.0);
  std::vector<int32_t> transit_target = std::vector<int32_t>(MAXGROUPS * MAXGROUPS, -1);
  std::vector<double> transit_adjust = std::vector<double>(MAXGROUPS * MAXGROUPS, 1.0);

  int32_t numgroups = 0;

  // Lee-Carter records and series, [group][sex] through gs_index.
  std::array<lc_record*, MAXGROUPS * 2> lc_rate_set{};
  std::array<lc_series*, MAXGROUPS * 2> ax_vals{};
  std::array<lc_series*, MAXGROUPS * 2> bx_vals{};
  std::array<lc_series*, MAXGROUPS * 2> kt_vals{};
  std::vector<age_table*> lc_epsilon = std::vector<age_table*>(MAXGROUPS * 2 * MAXUMONTHS, nullptr);

  // Arenas: everything above points into these.
  std::deque<age_block> block_arena;
  std::deque<age_table> row_arena;
  std::deque<lc_record> lc_arena;
  std::deque<lc_series> series_arena;
  std::deque<std::vector<age_block*>> chain_lists;  // the blocks of each indexed chain, in order
  std::deque<std::vector<uint16_t>> chain_seeks;    // the start positions of chains
  std::deque<std::vector<double>> chain_hazards;    // the hazard sums of birth chains

  age_block* new_block() { return &block_arena.emplace_back(); }
  age_table* new_row() { return &row_arena.emplace_back(); }
  lc_record* new_lc_record() { return &lc_arena.emplace_back(); }
  lc_series* new_series() { return &series_arena.emplace_back(); }

  template <typename T, std::size_t N>
  static std::array<T, N> filled(T value) {
    std::array<T, N> a;
    a.fill(value);
    return a;
  }
};

// Lee-Carter state that carries over between segments (k_t lists, error index).
struct LeeCarterState {
  int32_t kt_start_year = 0;
  std::array<int32_t, MAXGROUPS* 2> last_kt_index = RateStore::filled<int32_t, MAXGROUPS * 2>(-1);
  std::array<int32_t, MAXGROUPS * 2> current_kt_index{};
  std::vector<double> read_kt_vals = std::vector<double>(MAXGROUPS * 2 * MAXUMONTHS, 0.0);
  int32_t e_index = 0;
  int32_t max_e_index = 0;
  int32_t epsilon = 0;
  int32_t fixed_epsilon = 0;
  int32_t random_epsilon = 0;
  int32_t use_lc_rates = 0;
};

// Fills out[0..2399] with the monthly hazard (-lambda) of `chain` by age: the
// first block whose upper_age >= a. A null chain gives zeros.
void fill_in_rates(double* out, const age_block* chain);

// Frees every chain, table, record and series and restores the neutral factors,
// flags and targets (the store's part of the reset between segments).
void reset_rate_store(RateStore& store);

}  // namespace tamrel

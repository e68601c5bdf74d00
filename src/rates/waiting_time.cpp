#include "rates/waiting_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// A birth hazard never falls below this (minus) monthly rate.
constexpr double kBirthFloor = -1e-15;

int start_age_cap(const Sim& s) {
  return s.compatibility_mode == 1 ? 1199 : 2399;
}

[[noreturn]] void no_tmult(Sim& s) {
  tamrel_log_errno(s.log, 40, "attempt to modify transit rate no tmult found");
  stop("attempt to modify transit rate no tmult found");
}

// The person-specific constants of one draw. Multiplying a block's lambda by
// the scale of its multiplier kind gives exactly what apply_multiplier gives
// (a factor of 1.0 is exact and the product of two doubles is commutative),
// so the walk needs no branch per block.
struct PersonRates {
  double scale[5];
  double birth_adjust = 1.0;
  double factor = 1.0;  // birth_rate_factors for births, rate_factors otherwise
  bool birth = false;
  bool finite = true;  // then a zero lambda stays zero through every product

  PersonRates(const Sim& s, int event, const person& p) {
    scale[static_cast<int>(Mult::ident)] = 1.0;
    scale[static_cast<int>(Mult::usefertmult)] = s.opt.hetfert != 0 ? p.fmult : 1.0;
    scale[static_cast<int>(Mult::usedeathmult)] = p.dmult;
    scale[static_cast<int>(Mult::usetransmult)] = s.opt.hettrans != 0 ? p.tmult : 1.0;
    scale[static_cast<int>(Mult::usenullmult)] = 1.0;
    birth = event == ev_birth;
    if (birth) {
      birth_adjust = s.rates.birth_adjust[p.group];
      factor = s.rates.birth_rate_factors[p.group * kMstatus + p.mstatus];
    } else {
      factor = s.rates.rate_factors[rate_index(p.group, event, p.sex, p.mstatus)];
    }
    for (double v : scale) finite = finite && std::isfinite(v);
    finite = finite && std::isfinite(birth_adjust) && std::isfinite(factor);
  }

  // True when the blocks from b on cannot use up the remaining hazard L, so the
  // walk would end at the last age. Their rates are all exactly 0 (no hazard
  // at all) or, for births, the floor: `months` of it fall well short of -L.
  bool silent_tail(const age_block& b, double L, int first_months) const {
    if (!b.zero_tail || !finite) return false;
    if (!birth) return true;
    double months =
        static_cast<double>(b.tail_months) - b.width + (first_months > 0 ? first_months : 0);
    return L < 2.0 * kBirthFloor * (months + 1.0);
  }

  // modify_rates' arithmetic for one block: same operations, same order, same clamp.
  double operator()(const age_block& b) const {
    double v = b.lambda * scale[static_cast<int>(b.multiplier)];
    if (birth) {
      v = v * birth_adjust;
      v = v * factor;
      if (v > kBirthFloor) v = kBirthFloor;
      return v;
    }
    return v * factor;
  }
};

// datev's rates: whatever modify_rates left in the chain, so no shortcut
// based on the base rates applies.
struct ScratchRates {
  double operator()(const age_block& b) const { return b.modified_lambda; }
  bool silent_tail(const age_block&, double, int) const { return false; }
};

// The person's group, sex and marital status index the factor tables.
void check_person_indexes(const person& p) {
  if (p.group < 0 || p.group >= MAXGROUPS || p.sex < 0 || p.sex > 1 || p.mstatus < 0 ||
      p.mstatus >= kMstatus) {
    stop("person %d has group %d, sex %d, marital status %d outside the rate tables", p.id, p.group,
         p.sex, p.mstatus);
  }
}

// The uniform that sets the hazard to be used up: redrawn while not positive.
double draw_log_uniform(Sim& s) {
  double u = rrandom(s.rng);
  while (u <= 0.0) u = rrandom(s.rng);
  return std::log(u);
}

// The months of one block that pass before the remaining hazard L is used up
// (k when it is, the whole g otherwise). Kept in doubles until the choice is
// made so that a zero or unexpected rate cannot overflow the conversion.
inline int months_in_block(double L, double lambda, int g) {
  if (lambda == 0.0) return g;
  // Clearly more hazard left than the block holds: k > g without dividing.
  // The margin dwarfs the rounding of the product, so the answer is the one
  // the division would give.
  if (lambda < -1e-290 && L < (g + 1.0) * lambda * (1.0 + 1e-9)) return g;
  double k = std::trunc(L / lambda);
  if (k <= g) {
    // Only a positive rate (a negative hazard) gives a negative k.
    if (k < -static_cast<double>(MAXUMONTHS)) return -MAXUMONTHS;
    return static_cast<int>(k);
  }
  return g;
}

// The loop below for a run of one-month blocks (g = 1, no silent tail), as
// long as each block takes a whole month without using up the hazard. The
// blocks come from a list, so their rates are read ahead of the walk and only
// the subtraction from L waits on the block before. Returns the blocks passed;
// the block that stops it is left to the general loop.
template <typename Rate>
int walk_run(age_block* const* run, int length, double& L, const Rate& rate) {
  int i = 0;
  for (; i < length && L < 0.0; ++i) {
    double lambda = rate(*run[i]);
    if (lambda > 0.0) lambda = 0.0;
    // months_in_block(L, lambda, 1) == 1 by its first two tests.
    if (!(lambda == 0.0 || (lambda < -1e-290 && L < 2.0 * lambda * (1.0 + 1e-9)))) break;
    L = L - lambda;
  }
  return i;
}

// The age a walk starts from: age + delay, held to the oldest start.
int walk_start(const Sim& s, int age, int delay) {
  const int cap = start_age_cap(s);
  const int c = age + delay;
  return c > cap ? cap : c;
}

// The walk shared by datev and the lazy draw, from age c with the hazard L to
// use up: `rate` yields a block's person-specific rate when the walk reaches
// it. A caller that has no use for a month from `limit` on lets the walk stop
// there, returning a month of at least `limit`.
template <typename Rate>
int walk_chain(Sim& s, age_block* chain, int c, int delay, double L, const Rate& rate, int limit) {
  // In a chain ordered by upper_age every block up to a skip target that ends
  // by c ends by c too, so the first block past c is never jumped over.
  age_block* b = chain;
  if (chain->seek != nullptr && c >= 0 && c < MAXUMONTHS) {
    const uint16_t at = chain->seek[c];
    b = at == kPastChain ? nullptr : chain->blocks[at];
  } else {
    while (b != nullptr && b->upper_age <= c) {
      b = (b->skip != nullptr && b->skip->upper_age <= c) ? b->skip : b->next;
    }
  }

  const int64_t from = int64_t{s.current_month} + delay;
  const int last = 2399 - c;
  // The months passed never decrease, so once they reach the limit (and the
  // clock's stop at `last` cannot bring the month back below it) the month is
  // known to be at least `limit`.
  const int64_t stop_at = last >= int64_t{limit} - from ? int64_t{limit} - from : INT64_MAX;
  int w = 0;
  bool first = true;
  while (L < 0.0) {
    if (w >= stop_at) return static_cast<int>(from + std::min(w, last));
    if (b == nullptr) {
      w = last;
      break;
    }
    int g = first ? b->upper_age - c : b->width;
    if (g == 1 && b->run_length > 1) {
      const int length = static_cast<int>(std::min<int64_t>(b->run_length, stop_at - w));
      const int passed = walk_run(b->run, length, L, rate);
      if (passed > 0) {
        w += passed;
        first = false;
        b = passed < b->run_length ? b->run[passed] : b->run[passed - 1]->next;
        continue;
      }
    }
    first = false;
    if (rate.silent_tail(*b, L, g)) {
      w = last;
      break;
    }
    double lambda = rate(*b);
    // A positive rate would be a negative hazard (a negative factor or
    // multiplier): it counts as none.
    if (lambda > 0.0) lambda = 0.0;
    w += months_in_block(L, lambda, g);
    L = L - g * lambda;
    b = b->next;
  }
  // A chain may reach past MAXUMONTHS months; the clock stops at its last month.
  if (w > last) w = last;
  return s.current_month + delay + w;
}

int null_chain_month(Sim& s, int age, int delay) {
  tamrel_log_errno(s.log, 40, "datev: got here with a null rate set\n");
  int cap = start_age_cap(s);
  int c = age + delay;
  if (c > cap) c = cap;
  return s.current_month + delay + 2399 - c;
}

bool chain_has_mult(const age_block* chain, Mult m) {
  for (const age_block* b = chain; b != nullptr; b = b->next) {
    if (b->multiplier == m) return true;
  }
  return false;
}

constexpr int kSkipDistance = 32;

// The sums of |lambda| by age of a chain whose month w of a walk from age c is
// age c + w: blocks in strictly increasing order of upper_age, each as wide as
// the step from the one before, the first from age 0 (a walk from c starts in
// the first block ending after c, for upper_age - c months).
void index_hazards(RateStore& store, age_block* chain, const std::vector<age_block*>& blocks) {
  if (blocks.front()->upper_age < 0) return;
  for (size_t i = 1; i < blocks.size(); ++i) {
    const int64_t step = int64_t{blocks[i]->upper_age} - blocks[i - 1]->upper_age;
    if (step <= 0 || blocks[i]->width != step) return;
  }
  for (const age_block* b : blocks) {
    if (!std::isfinite(b->lambda)) return;
  }
  std::vector<double>& below = store.chain_hazards.emplace_back(MAXUMONTHS + 1, 0.0);
  size_t i = 0;
  for (int a = 0; a < MAXUMONTHS; ++a) {
    while (i < blocks.size() && blocks[i]->upper_age <= a) ++i;
    const double rate = i < blocks.size() ? std::fabs(blocks[i]->lambda) : 0.0;
    below[a + 1] = below[a] + rate;
  }
  chain->hazard_below = below.data();
}

// Relative and absolute slack of the test below, far beyond the rounding of
// the sums (2400 terms at most) and of the walk's own subtractions.
constexpr double kSlack = 1e-6;
constexpr double kTiny = 1e-12;

// True when a birth walk from age c with the hazard L to use up cannot end
// within its first `months` months, so the walk would reach its limit. Each
// month's rate is |lambda| times the person's scale, the group's adjustment
// and factor (at most), or the floor: together at most the chain's sum over
// those ages times the largest of them, plus the floor for every month.
bool birth_out_of_reach(const age_block& chain, const PersonRates& rates, int c, int64_t months,
                        double L) {
  if (chain.hazard_below == nullptr || !rates.finite || c < 0 || months <= 0) return false;
  const int64_t end = std::min<int64_t>(int64_t{c} + months, MAXUMONTHS);
  double scale = 0.0;
  for (double v : rates.scale) scale = std::max(scale, std::fabs(v));
  scale *= std::fabs(rates.birth_adjust) * std::fabs(rates.factor);
  const double* below = chain.hazard_below;
  const double sum = (below[end] - below[c]) + kTiny * below[MAXUMONTHS];
  const double reach = sum * scale * (1.0 + kSlack) - kBirthFloor * static_cast<double>(months + 1);
  return reach + kTiny < -L * (1.0 - kSlack);
}

}  // namespace

void index_chain(RateStore& store, age_block* chain, bool birth_chain) {
  if (chain == nullptr) return;
  std::vector<age_block*>& blocks = store.chain_lists.emplace_back();
  bool ordered = true;
  for (age_block* b = chain; b != nullptr; b = b->next) {
    if (!blocks.empty() && b->upper_age < blocks.back()->upper_age) ordered = false;
    blocks.push_back(b);
  }
  const age_block* after = nullptr;
  for (size_t i = blocks.size(); i-- > 0;) {
    age_block* b = blocks[i];
    int64_t months = static_cast<int64_t>(b->width) + (after != nullptr ? after->tail_months : 0);
    b->zero_tail = b->lambda == 0.0 && b->width >= 0 && months <= INT32_MAX / 2 &&
                   (after == nullptr || after->zero_tail);
    b->tail_months = b->zero_tail ? static_cast<int32_t>(months) : 0;
    b->skip = ordered && i + kSkipDistance < blocks.size() ? blocks[i + kSkipDistance] : nullptr;
    const bool monthly = b->width == 1 && !b->zero_tail;
    const bool joins =
        monthly && after != nullptr && after->run_length > 0 && after->multiplier == b->multiplier;
    b->run_length = monthly ? (joins ? after->run_length + 1 : 1) : 0;
    b->run = monthly ? &blocks[i] : nullptr;
    after = b;
  }
  chain->seek = nullptr;
  chain->blocks = nullptr;
  chain->hazard_below = nullptr;
  if (ordered && blocks.size() > 1 && blocks.size() < kPastChain) {
    std::vector<uint16_t>& seek = store.chain_seeks.emplace_back(MAXUMONTHS, kPastChain);
    size_t i = 0;
    for (int c = 0; c < MAXUMONTHS; ++c) {
      while (i < blocks.size() && blocks[i]->upper_age <= c) ++i;
      if (i < blocks.size()) seek[c] = static_cast<uint16_t>(i);
    }
    chain->seek = seek.data();
    chain->blocks = blocks.data();
  }
  if (birth_chain && ordered) index_hazards(store, chain, blocks);
}

void index_rate_chains(Sim& s) {
  std::unordered_set<age_block*> seen;
  for (const std::vector<age_block*>* table : {&s.rates.rate_set, &s.rates.birth_rate_set}) {
    const bool births = table == &s.rates.birth_rate_set;
    for (age_block* chain : *table) {
      if (chain != nullptr && seen.insert(chain).second) index_chain(s.rates, chain, births);
    }
  }
}

double apply_multiplier(Sim& s, const person& p, const age_block& block) {
  switch (block.multiplier) {
    case Mult::ident:
      return block.lambda;
    case Mult::usefertmult:
      return s.opt.hetfert != 0 ? block.lambda * p.fmult : block.lambda;
    case Mult::usedeathmult:
      return block.lambda * p.dmult;
    case Mult::usetransmult:
      if (s.opt.hettrans == 0) return block.lambda;
      if (p.tmult == 0.0) no_tmult(s);
      return p.tmult * block.lambda;
    case Mult::usenullmult:
      return block.lambda;
  }
  return block.lambda;
}

void modify_rates(Sim& s, int event, age_block* chain, const person* p) {
  if (event < 0 || event > 63) {
    for (age_block* b = chain; b != nullptr; b = b->next) {
      tamrel_log_errno(s.log, 40, "unknown rate in rate block");
    }
    return;
  }
  check_person_indexes(*p);
  if (event == ev_birth) {
    double adjust = s.rates.birth_adjust[p->group];
    double factor = s.rates.birth_rate_factors[p->group * kMstatus + p->mstatus];
    for (age_block* b = chain; b != nullptr; b = b->next) {
      double v = apply_multiplier(s, *p, *b);
      v = v * adjust;
      v = v * factor;
      if (v > kBirthFloor) v = kBirthFloor;
      b->modified_lambda = v;
    }
    return;
  }
  double factor = s.rates.rate_factors[rate_index(p->group, event, p->sex, p->mstatus)];
  for (age_block* b = chain; b != nullptr; b = b->next) {
    b->modified_lambda = apply_multiplier(s, *p, *b) * factor;
  }
}

int datev(Sim& s, age_block* chain, int age, int delay) {
  if (chain == nullptr) return null_chain_month(s, age, delay);
  const int c = walk_start(s, age, delay);
  const double L = draw_log_uniform(s);
  return walk_chain(s, chain, c, delay, L, ScratchRates(), INT_MAX);
}

EventDraw begin_event_draw(Sim& s, int event, age_block* chain, const person& p, int age,
                           int delay) {
  EventDraw d{};
  if (event < 0 || event > 63) {
    // Nothing to scale: keep the logged, unchanged behaviour of the full rewrite.
    modify_rates(s, event, chain, &p);
    d.month = datev(s, chain, age, delay);
    return d;
  }
  check_person_indexes(p);
  // The full rewrite stops on the first transit block of a person without a
  // transit multiplier, before anything is drawn; so does this walk.
  if (s.opt.hettrans != 0 && p.tmult == 0.0 && chain_has_mult(chain, Mult::usetransmult)) {
    no_tmult(s);
  }
  if (chain == nullptr) {
    d.month = null_chain_month(s, age, delay);
    return d;
  }
  d.event = event;
  d.chain = chain;
  d.p = &p;
  d.start = walk_start(s, age, delay);
  d.delay = delay;
  d.L = draw_log_uniform(s);
  d.walk = true;
  return d;
}

int event_month(Sim& s, const EventDraw& d, int limit) {
  if (!d.walk) return d.month;
  const PersonRates rates(s, d.event, *d.p);
  if (rates.birth && limit != INT_MAX) {
    // A woman's birth walk crosses her fertile years month by month; when
    // the whole hazard before the limit falls short of L, the month is at
    // least the limit, which is all a caller with a limit asks.
    const int64_t from = int64_t{s.current_month} + d.delay;
    const int64_t months = int64_t{limit} - from;
    if (months <= 2399 - d.start && birth_out_of_reach(*d.chain, rates, d.start, months, d.L)) {
      return limit;
    }
  }
  return walk_chain(s, d.chain, d.start, d.delay, d.L, rates, limit);
}

int draw_event_month(Sim& s, int event, age_block* chain, const person& p, int age, int delay) {
  return event_month(s, begin_event_draw(s, event, chain, p, age, delay));
}

}  // namespace tamrel

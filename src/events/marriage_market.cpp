#include "events/marriage_market.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "base/prefetch.h"
#include "engine/event_queue.h"
#include "events/agedif_targets.h"
#include "events/kin_test.h"
#include "events/unions.h"
#include "random/rng.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// Capacity that holds n entries: 16 to start with, doubled as often as needed.
int32_t grown_capacity(int32_t capacity, int n) {
  int64_t c = capacity == 0 ? 16 : capacity;
  while (c < n) c *= 2;
  return static_cast<int32_t>(c);
}

void grow_sample_buffer(Sim& s, int n) {
  MarketState& m = s.market;
  if (n <= m.mq_sample_capacity) return;
  const int32_t capacity = grown_capacity(m.mq_sample_capacity, n);
  try {
    // The sample is rebuilt from scratch by every search: nothing to keep.
    m.mq_sample = std::make_unique<int32_t[]>(capacity);
  } catch (const std::bad_alloc&) {
    stop("out of memory growing marriage sample buffer");
  }
  m.mq_sample_capacity = capacity;
}

// Draws `size` distinct positions out of n into the sample, in draw order: a
// position drawn before is drawn again. The positions taken are marked in a
// bit set (a queue of 14,000 men takes 1.75 KB, which stays in the fastest
// cache), cleared again position by position at the end.
void draw_sample(Sim& s, int n, int size) {
  MarketState& m = s.market;
  grow_sample_buffer(s, size);
  const size_t words = (static_cast<size_t>(n) + 63) / 64;
  if (m.sample_taken.size() < words) {
    try {
      m.sample_taken.resize(words, 0);
    } catch (const std::bad_alloc&) {
      stop("out of memory growing marriage sample buffer");
    }
  }
  uint64_t* const taken = m.sample_taken.data();
  int32_t* const sample = m.mq_sample.get();
  int filled = 0;
  {
    StreamAhead stream(s.rng);
    int32_t drawn[StreamAhead::kBlock];
    while (filled < size) {
      // The positions of a block of states first (no dependence between
      // them), then the test of each in draw order: a position taken before
      // is passed over, and the stream advances by the states used.
      const int32_t* states = stream.block();
      const int count = stream.block_size();
      for (int i = 0; i < count; ++i) {
        const int k = static_cast<int>(uniform_of(states[i]) * n);
        drawn[i] = k >= n ? n - 1 : k;
      }
      int used = 0;
      while (used < count && filled < size) {
        const int k = drawn[used++];
        uint64_t& word = taken[k >> 6];
        const uint64_t bit = uint64_t{1} << (k & 63);
        // Written either way, kept only if new: no branch on the test.
        sample[filled] = k;
        filled += (word & bit) == 0;
        word |= bit;
      }
      stream.take(used);
    }
  }
  for (int slot = 0; slot < size; ++slot) taken[sample[slot] >> 6] = 0;
}

// score3 by the age difference (marriage_eval 1): the husband's advantage in
// months.
double age_difference_score(const Options& o, int advantage) {
  const double d = static_cast<double>(advantage);
  const double x = std::fabs(d - o.marriage_peak_age);
  if (d >= o.marriage_peak_age) return 2.0 - 0.0005 * x;
  return 2.0 - x * (0.0005 * o.marriage_slope_ratio);
}

// The age tests of marriage_allowable for searcher p and a candidate born in
// `birthdate`; the husband's advantage in months when they pass.
bool ages_allow(const Sim& s, const person* p, int32_t birthdate, int& advantage) {
  const bool she_searches = p->sex == 1;
  const int32_t husband_birthdate = she_searches ? birthdate : p->birthdate;
  const int32_t wife_birthdate = she_searches ? p->birthdate : birthdate;
  const int age = s.current_month - husband_birthdate;
  if (age < 0 || age / 12 < s.opt.random_father_min_age) return false;
  advantage = wife_birthdate - husband_birthdate;
  return advantage >= s.opt.marriage_agedif_min && advantage <= s.opt.marriage_agedif_max;
}

// ages_allow and age_difference_score for many candidates, with no branch
// (about half the candidates of a sample fail the age tests, in no order a
// branch could learn): the scores of the allowed age differences are taken
// from a table made once for the options in force, the last entry standing
// for a refused pair.
constexpr int kMaxScoreTable = 4 * MAXUMONTHS;
constexpr double kRefused = -std::numeric_limits<double>::infinity();

bool make_score_table(Sim& s) {
  const Options& o = s.opt;
  MarketState& m = s.market;
  const int64_t span = static_cast<int64_t>(o.marriage_agedif_max) - o.marriage_agedif_min + 1;
  if (span < 0 || span > kMaxScoreTable) return false;
  if (!m.score_by_advantage.empty() &&
      m.score_table_for == ScoreTableKey{o.marriage_agedif_min, o.marriage_agedif_max,
                                         o.marriage_peak_age, o.marriage_slope_ratio}) {
    return true;
  }
  m.score_by_advantage.resize(static_cast<size_t>(span) + 1);
  for (int i = 0; i < span; ++i) {
    m.score_by_advantage[i] = age_difference_score(o, o.marriage_agedif_min + i);
  }
  m.score_by_advantage[span] = kRefused;
  m.score_table_for = ScoreTableKey{o.marriage_agedif_min, o.marriage_agedif_max,
                                    o.marriage_peak_age, o.marriage_slope_ratio};
  return true;
}

struct BirthdateScorer {
  const double* table;
  int64_t span;
  int32_t now, searcher_birthdate, min_age, agedif_min;
  bool she_searches;

  BirthdateScorer(const Sim& s, const person* p)
      : table(s.market.score_by_advantage.data()),
        span(static_cast<int64_t>(s.market.score_by_advantage.size()) - 1),
        now(s.current_month),
        searcher_birthdate(p->birthdate),
        min_age(s.opt.random_father_min_age),
        agedif_min(s.opt.marriage_agedif_min),
        she_searches(p->sex == 1) {}

  double operator()(int32_t birthdate) const {
    const int32_t husband = she_searches ? birthdate : searcher_birthdate;
    const int32_t wife = she_searches ? searcher_birthdate : birthdate;
    const int age = now - husband;
    const int64_t offset = static_cast<int64_t>(wife) - husband - agedif_min;
    const int64_t allowed = (age >= 0) & (age / 12 >= min_age) & (offset >= 0) & (offset < span);
    // allowed ? offset : span, as arithmetic: compilers turn the choice into a branch.
    return table[span + allowed * (offset - span)];
  }
};

// The tests of marriage_allowable before the kin test, in the same order: the
// endogamy test may draw from the random stream.
bool allowable_apart_from_kin(Sim& s, const person* a, const person* b);

// Keeps c among the best candidates so far.
void take_candidate(Sim& s, person* c, double score, double& best) {
  MarketState& m = s.market;
  if (m.mq_count == 0 || score > best) {
    m.mq_w[0] = c;
    m.mq_count = 1;
    best = score;
  } else if (score == best) {
    grow_working_mqueue(s, m.mq_count + 1);
    m.mq_w[m.mq_count++] = c;
  }
}

void offer_candidate(Sim& s, person* p, person* c, double& best) {
  if (!allowable_apart_from_kin(s, p, c)) return;
  double score;
  if (s.opt.marriage_eval == 1 || s.opt.marriage_eval == 2) {
    // The kin test walks parents and grandparents of both, far apart in
    // memory; it draws nothing and cannot change a candidate whose score
    // falls short of the best so far, so such a candidate skips it.
    score = score3(s, p, c);
    if (s.market.mq_count > 0 && !(score >= best)) return;
    if (check_incest(p, c) != 1) return;
  } else {
    // score3 stops on these: only for a candidate that passed every test.
    if (check_incest(p, c) != 1) return;
    score = score3(s, p, c);
  }
  take_candidate(s, c, score, best);
}

// offer_candidate for the usual setting, no endogamy rule and scores by age
// difference: everything but the kin test needs only the two birthdates, and
// the candidate's record is read only if it could still be chosen.
void offer_by_birthdate(Sim& s, person* p, const queue_element& pool, int k, double& best) {
  int advantage;
  if (!ages_allow(s, p, pool.birthdates[k], advantage)) return;
  const double score = age_difference_score(s.opt, advantage);
  if (s.market.mq_count > 0 && !(score >= best)) return;
  person* c = pool.persons[k];
  if (check_incest(p, c) != 1) return;
  take_candidate(s, c, score, best);
}

// The search of offer_by_birthdate over all candidates at once. Candidate by
// candidate, the working queue ends up holding, in sample order, every
// candidate that passes all tests with the highest score among those that do;
// only the kin test reads records, and it draws nothing. So the scores come
// first, from the birthdates alone, and the kin test is made only for the
// candidates of the best score (of the next best, if every one of them is
// kin). The scores must be finite (finite options).
void choose_by_birthdate(Sim& s, person* p, const queue_element& pool, const int32_t* positions,
                         int count) {
  MarketState& m = s.market;
  auto at = [positions](int slot) { return positions != nullptr ? positions[slot] : slot; };
  std::vector<double>& score = m.mq_scores;
  if (score.size() < static_cast<size_t>(count)) score.resize(static_cast<size_t>(count));
  const BirthdateScorer scorer(s, p);
  double top = kRefused;
  for (int slot = 0; slot < count; ++slot) {
    score[slot] = scorer(pool.birthdates[at(slot)]);
    top = std::max(top, score[slot]);
  }
  std::vector<int32_t>& best = m.mq_best;
  if (best.size() < static_cast<size_t>(count)) best.resize(static_cast<size_t>(count));
  for (;;) {
    if (top == kRefused) return;
    // The slots of the best score, listed without a branch per slot (a few
    // among a thousand), then their records, far apart, asked for all at once.
    int n_best = 0;
    for (int slot = 0; slot < count; ++slot) {
      best[n_best] = slot;
      n_best += score[slot] == top ? 1 : 0;
    }
    for (int i = 0; i < n_best; ++i) prefetch(pool.persons[at(best[i])]);
    for (int i = 0; i < n_best; ++i) {
      person* c = pool.persons[at(best[i])];
      if (check_incest(p, c) == 1) {
        grow_working_mqueue(s, m.mq_count + 1);
        m.mq_w[m.mq_count++] = c;
      }
      score[best[i]] = kRefused;
    }
    if (m.mq_count > 0) return;
    top = kRefused;
    for (int slot = 0; slot < count; ++slot) top = std::max(top, score[slot]);
  }
}

const person* husband_of(const person* a, const person* b) {
  return a->sex != 1 ? a : b;
}
const person* wife_of(const person* a, const person* b) {
  return a->sex != 1 ? b : a;
}

}  // namespace

void grow_working_mqueue(Sim& s, int n) {
  MarketState& m = s.market;
  if (n <= m.mq_capacity) return;
  const int32_t capacity = grown_capacity(m.mq_capacity, n);
  try {
    auto bigger = std::make_unique<person*[]>(capacity);
    for (int32_t i = 0; i < m.mq_count; ++i) bigger[i] = m.mq_w[i];
    m.mq_w = std::move(bigger);
  } catch (const std::bad_alloc&) {
    stop("out of memory growing working marriage queue");
  }
  m.mq_capacity = capacity;
}

void marriage(Sim& s, person* p) {
  if (s.opt.marriage_queues == 1 && p->sex == 0) stop("wefa marriage ");

  if (p->mstatus == ms_cohabiting) {
    struct marriage* m = p->last_marriage;
    if (m == nullptr) stop("cohabiting person %d has no union", p->id);
    person* partner = p->sex == 1 ? m->husband : m->wife;
    if (partner == nullptr) stop("union %d of person %d has no partner", m->id, p->id);
    queue_delete(s, partner, kEventQueue);
    new_marriage(s, p, partner);
    return;
  }

  create_working_mqueue(s, p);
  person* partner = random_spouse2(s, p);
  s.market.mq_count = 0;

  if (partner != nullptr) {
    queue_delete(s, partner, kMarriageQueue);
    queue_delete(s, partner, kEventQueue);
    partner->mqueue_since = 0;
    // A searcher who still waits on her own queue (a woman searching again
    // with male-only waiting, or one sent to the market before a birth) leaves
    // it: a person in a union must not be found by the next searcher.
    if (p->mqueue_state != 0) {
      queue_delete(s, p, kMarriageQueue);
      p->mqueue_since = 0;
    }
    new_marriage(s, p, partner);
    ++s.crnt_month_events[ev_marriage];
    return;
  }

  if (p->mqueue_state == 0) {
    install_in_order(s, p, s.queues.marriage_queue[p->sex], kMarriageQueue);
    p->mqueue_since = s.current_month;
  }
  schedule(s, p);
}

void create_working_mqueue(Sim& s, person* p) {
  if (p->sex != 0 && p->sex != 1) stop("person %d of sex %d in the marriage market", p->id, p->sex);
  const queue_element& pool = s.queues.marriage_queue[1 - p->sex];
  const int n = pool.count;
  MarketState& m = s.market;
  m.mq_count = 0;
  grow_working_mqueue(s, 1);

  // A queue longer than the sample is sampled; otherwise every candidate is seen in queue order.
  const int sample_size = s.opt.marriage_sample_size;
  const bool sampled = sample_size >= 1 && sample_size < n;
  if (sampled) draw_sample(s, n, sample_size);
  const int32_t* positions = sampled ? m.mq_sample.get() : nullptr;
  const int count = sampled ? sample_size : n;

  const bool by_birthdate = s.opt.endogamy == 0.0 && s.opt.marriage_eval == 1;
  if (by_birthdate && std::isfinite(s.opt.marriage_peak_age) &&
      std::isfinite(s.opt.marriage_slope_ratio) && make_score_table(s)) {
    choose_by_birthdate(s, p, pool, positions, count);
    return;
  }
  double best = 0.0;
  for (int slot = 0; slot < count; ++slot) {
    const int k = positions != nullptr ? positions[slot] : slot;
    if (by_birthdate) {
      offer_by_birthdate(s, p, pool, k, best);
    } else {
      offer_candidate(s, p, pool.persons[k], best);
    }
  }
}

person* random_spouse2(Sim& s, person* /*p*/) {
  MarketState& m = s.market;
  if (m.mq_count == 0) return nullptr;
  if (m.mq_count == 1) return m.mq_w[0];
  const double u = rrandom(s.rng);
  int k = static_cast<int>((u - 1e-7) * m.mq_count);
  if (k < 0) k = 0;
  if (k >= m.mq_count) k = m.mq_count - 1;
  return m.mq_w[k];
}

namespace {

bool allowable_apart_from_kin(Sim& s, const person* a, const person* b) {
  const person* husband = husband_of(a, b);
  const person* wife = wife_of(a, b);
  const int age = s.current_month - husband->birthdate;
  if (age < 0 || age / 12 < s.opt.random_father_min_age) return false;
  if (s.opt.marriage_eval != 2) {
    const int advantage = wife->birthdate - husband->birthdate;
    if (advantage < s.opt.marriage_agedif_min || advantage > s.opt.marriage_agedif_max) {
      return false;
    }
  }
  return check_endogamy(s, a, b) == 1;
}

}  // namespace

int marriage_allowable(Sim& s, const person* a, const person* b) {
  if (!allowable_apart_from_kin(s, a, b)) return 0;
  return check_incest(a, b);
}

int check_endogamy(Sim& s, const person* a, const person* b) {
  const double e = s.opt.endogamy;
  const bool same = a->group == b->group;
  if (e == 0.0) return 1;
  if (e == 1.0) return same ? 1 : 0;
  if (e == -1.0) return same ? 0 : 1;
  if (e > 0.0) {
    const double u = rrandom(s.rng);
    return (same ? u <= e : u <= 1.0 - e) ? 1 : 0;
  }
  if (e < 0.0) {
    const float q = static_cast<float>(-e);
    const double u = rrandom(s.rng);
    const float inside = 1.0f - q;
    return (same ? u <= inside : u <= q) ? 1 : 0;
  }
  logmsg(s.log, "Reached the end of check_endogamy without return! This shouldn't happen\n");
  stop("Reached the end of check_endogamy without return! This shouldn't happen");
}

int check_incest(const person* a, const person* b) {
  return KinTest(wife_of(a, b)).allows(husband_of(a, b)) ? 1 : 0;
}

double score3(Sim& s, const person* a, const person* b) {
  const person* husband = husband_of(a, b);
  const person* wife = wife_of(a, b);
  if (s.opt.marriage_eval == 1)
    return age_difference_score(s.opt, wife->birthdate - husband->birthdate);
  if (s.opt.marriage_eval == 2) return distribution_score(s, husband, wife);
  stop("reached end of score3 without returning score... should be impossible ");
}

}  // namespace tamrel

#include "events/marriage_market.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/errors.h"
#include "base/log.h"
#include "engine/event_queue.h"
#include "events/agedif_targets.h"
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

// Starts a new sample over a pool of n positions: afterwards no position is marked.
void start_sample(Sim& s, int n) {
  MarketState& m = s.market;
  if (m.sample_mark.size() < static_cast<size_t>(n)) {
    try {
      m.sample_mark.resize(n, 0);
    } catch (const std::bad_alloc&) {
      stop("out of memory growing marriage sample buffer");
    }
  }
  if (++m.sample_epoch == 0) {
    std::fill(m.sample_mark.begin(), m.sample_mark.end(), 0);
    m.sample_epoch = 1;
  }
}

// score3 by the age difference (marriage_eval 1): the husband's advantage in
// months.
double age_difference_score(const Options& o, int advantage) {
  const double d = static_cast<double>(advantage);
  const double x = std::fabs(d - o.marriage_peak_age);
  if (d >= o.marriage_peak_age) return 2.0 - 0.0005 * x;
  return 2.0 - x * (0.0005 * o.marriage_slope_ratio);
}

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
  const int32_t birthdate = pool.birthdates[k];
  const bool she_searches = p->sex == 1;
  const int32_t husband_birthdate = she_searches ? birthdate : p->birthdate;
  const int32_t wife_birthdate = she_searches ? p->birthdate : birthdate;
  const int age = s.current_month - husband_birthdate;
  if (age < 0 || age / 12 < s.opt.random_father_min_age) return;
  const int advantage = wife_birthdate - husband_birthdate;
  if (advantage < s.opt.marriage_agedif_min || advantage > s.opt.marriage_agedif_max) return;
  const double score = age_difference_score(s.opt, advantage);
  if (s.market.mq_count > 0 && !(score >= best)) return;
  person* c = pool.persons[k];
  if (check_incest(p, c) != 1) return;
  take_candidate(s, c, score, best);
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
  double best = 0.0;
  const bool by_birthdate = s.opt.endogamy == 0.0 && s.opt.marriage_eval == 1;

  const int sample_size = s.opt.marriage_sample_size;
  if (sample_size >= 1 && sample_size < n) {
    grow_sample_buffer(s, sample_size);
    start_sample(s, n);
    for (int slot = 0; slot < sample_size; ++slot) {
      int k;
      do {
        k = static_cast<int>(rrandom(s.rng) * n);
        if (k >= n) k = n - 1;
      } while (m.sample_mark[k] == m.sample_epoch);
      m.sample_mark[k] = m.sample_epoch;
      m.mq_sample[slot] = k;
    }
    if (by_birthdate) {
      for (int slot = 0; slot < sample_size; ++slot) {
        offer_by_birthdate(s, p, pool, m.mq_sample[slot], best);
      }
    } else {
      for (int slot = 0; slot < sample_size; ++slot) {
        offer_candidate(s, p, pool.persons[m.mq_sample[slot]], best);
      }
    }
  } else if (by_birthdate) {
    for (int i = 0; i < n; ++i) offer_by_birthdate(s, p, pool, i, best);
  } else {
    for (int i = 0; i < n; ++i) offer_candidate(s, p, pool.persons[i], best);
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
  if (a->mother == nullptr || b->mother == nullptr) return 1;

  auto kin_of = [](const person* x, const person*(&kin)[6]) {
    const person* f = x->father;
    const person* m = x->mother;
    kin[0] = f;
    kin[1] = m;
    kin[2] = f != nullptr ? f->mother : nullptr;
    kin[3] = m != nullptr ? m->mother : nullptr;
    kin[4] = f != nullptr ? f->father : nullptr;
    kin[5] = m != nullptr ? m->father : nullptr;
  };
  const person* kin_a[6];
  const person* kin_b[6];
  kin_of(a, kin_a);
  kin_of(b, kin_b);
  for (const person* x : kin_a) {
    if (x == nullptr) continue;
    for (const person* y : kin_b) {
      if (x == y) return 0;
    }
  }

  const person* husband = husband_of(a, b);
  const person* wife = wife_of(a, b);
  for (const struct marriage* m = husband->last_marriage; m != nullptr; m = m->husband_prior) {
    if (m->wife == wife) return 0;
  }
  return 1;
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "rates/waiting_time.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::take_log;
using testing::TempDir;

struct BlockDef {
  int upper_age;
  double lambda;
  int width = -1;  // -1: the difference of upper ages
  Mult mult = Mult::ident;
};

age_block* build_chain(Sim& s, const std::vector<BlockDef>& defs) {
  age_block* head = nullptr;
  age_block* prev = nullptr;
  for (const BlockDef& def : defs) {
    age_block* b = s.rates.new_block();
    b->upper_age = def.upper_age;
    b->width = def.width >= 0 ? def.width : def.upper_age - (prev ? prev->upper_age : 0);
    b->lambda = def.lambda;
    b->multiplier = def.mult;
    b->prev = prev;
    if (prev) prev->next = b;
    if (!head) head = b;
    prev = b;
  }
  return head;
}

// The state the generator reaches from `seed` after `steps` steps.
int32_t state_after(int32_t seed, int steps) {
  Rng r{seed};
  for (int i = 0; i < steps; ++i) irandom(r);
  return r.ceed;
}

class WaitingTime : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  person p;

  void SetUp() override {
    p.id = 7;
    p.group = 1;
    p.sex = 1;
    p.mstatus = ms_single;
    s->current_month = 1000;
  }
};

TEST_F(WaitingTime, MultipliersByKind) {
  struct Case {
    Mult mult;
    int hetfert, hettrans;
    double expected;
  };
  p.fmult = 1.5;
  p.dmult = 2.0;
  p.tmult = 3.0;
  const Case cases[] = {
      {Mult::ident, 1, 1, -0.1},        {Mult::usefertmult, 1, 0, -0.15},
      {Mult::usefertmult, 0, 0, -0.1},  {Mult::usedeathmult, 0, 0, -0.2},
      {Mult::usetransmult, 1, 0, -0.1}, {Mult::usetransmult, 0, 1, -0.3},
      {Mult::usenullmult, 1, 1, -0.1},
  };
  for (const Case& c : cases) {
    s->opt.hetfert = c.hetfert;
    s->opt.hettrans = c.hettrans;
    age_block b;
    b.lambda = -0.1;
    b.multiplier = c.mult;
    EXPECT_DOUBLE_EQ(apply_multiplier(*s, p, b), c.expected)
        << "mult " << static_cast<int>(c.mult) << " hetfert " << c.hetfert << " hettrans "
        << c.hettrans;
  }
}

TEST_F(WaitingTime, TransitMultiplierOfZeroStopsTheRun) {
  s->opt.hettrans = 1;
  p.tmult = 0.0;
  age_block* chain = build_chain(*s, {{2400, -0.01, -1, Mult::usetransmult}});
  for (int lazy = 0; lazy < 2; ++lazy) {
    s->rng.ceed = 1;
    try {
      if (lazy) {
        draw_event_month(*s, 4, chain, p, 300, 0);
      } else {
        modify_rates(*s, 4, chain, &p);
      }
      FAIL() << "no stop, lazy " << lazy;
    } catch (const Stop& e) {
      EXPECT_STREQ(e.what(), "attempt to modify transit rate no tmult found");
    }
    EXPECT_EQ(s->rng.ceed, 1) << "nothing drawn before the stop, lazy " << lazy;
  }
  EXPECT_NE(take_log(*s).find("ERROR: attempt to modify transit rate no tmult found: "),
            std::string::npos);
}

TEST_F(WaitingTime, ModifyRatesAppliesFactorsAndBirthFloor) {
  p.fmult = 2.0;
  s->rates.birth_adjust[1] = 0.5;
  s->rates.birth_rate_factors[1 * kMstatus + ms_single] = 3.0;
  age_block* births = build_chain(*s, {{600, -0.01, -1, Mult::usefertmult},
                                       {1200, 0.0, -1, Mult::usefertmult},
                                       {2400, -0.02, -1, Mult::usefertmult}});
  modify_rates(*s, ev_birth, births, &p);
  EXPECT_DOUBLE_EQ(births->modified_lambda, -0.03);
  EXPECT_EQ(births->next->modified_lambda, -1e-15);
  EXPECT_DOUBLE_EQ(births->next->next->modified_lambda, -0.06);

  // A factor of zero silences a birth chain only down to the floor.
  s->rates.birth_rate_factors[1 * kMstatus + ms_single] = 0.0;
  modify_rates(*s, ev_birth, births, &p);
  for (age_block* b = births; b; b = b->next) EXPECT_EQ(b->modified_lambda, -1e-15);

  // Other events take rate_factors and have no floor.
  p.dmult = 2.0;
  age_block* deaths = build_chain(*s, {{2400, -0.01, -1, Mult::usedeathmult}});
  s->rates.rate_factors[rate_index(1, ev_death, 1, ms_single)] = 0.25;
  modify_rates(*s, ev_death, deaths, &p);
  EXPECT_DOUBLE_EQ(deaths->modified_lambda, -0.005);
  s->rates.rate_factors[rate_index(1, ev_death, 1, ms_single)] = 0.0;
  modify_rates(*s, ev_death, deaths, &p);
  EXPECT_EQ(deaths->modified_lambda, 0.0);
}

TEST_F(WaitingTime, ModifyRatesRejectsUnknownEventPerBlock) {
  age_block* chain = build_chain(*s, {{600, -0.01}, {2400, -0.02}});
  chain->modified_lambda = 5.0;
  chain->next->modified_lambda = 6.0;
  modify_rates(*s, 64, chain, &p);
  EXPECT_EQ(chain->modified_lambda, 5.0);
  EXPECT_EQ(chain->next->modified_lambda, 6.0);
  std::string log = take_log(*s);
  size_t first = log.find("ERROR: unknown rate in rate block: ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("ERROR: unknown rate in rate block: ", first + 1), std::string::npos);
}

// Seed 1 gives u = 0.51387..., ln u = -0.66578..., so a rate of 0.01 a month
// uses the hazard up after 66.58 months.
TEST_F(WaitingTime, DatevWalksBlocks) {
  struct Case {
    const char* name;
    std::vector<BlockDef> chain;
    int age, delay, compat, expected;
  };
  const Case cases[] = {
      {"inside the first block", {{2400, -0.01}}, 300, 0, 0, 1066},
      {"delay shifts the start", {{2400, -0.01}}, 300, 12, 0, 1078},
      {"zero-rate block adds its months", {{120, 0.0}, {2400, -0.01}}, 100, 0, 0, 1086},
      {"unused hazard carries on", {{350, -0.01}, {2400, -0.001}}, 300, 0, 0, 1215},
      // A death chain whose last-but-one block was shortened keeps its width.
      {"later blocks count their width",
       {{100, 0.0}, {150, 0.0, 80}, {2400, -0.01}},
       50,
       0,
       0,
       1196},
      {"upper age belongs to the next block", {{300, -1e-14}, {2400, -0.01}}, 300, 0, 0, 1066},
      {"huge rate falls in the first month", {{2400, -50.0}}, 300, 5, 0, 1005},
      {"missing table waits for 2399", {{2400, -1e-14}}, 300, 0, 0, 1000 + 2399 - 300},
      {"age above 2399 starts at 2399", {{2400, -1e-14}}, 2450, 3, 0, 1003},
      {"compatibility mode caps at 1199", {{2400, -1e-14}}, 1500, 0, 1, 1000 + 2399 - 1199},
      {"other modes do not cap", {{2400, -1e-14}}, 1500, 0, 2, 1000 + 2399 - 1500},
      {"compatibility start inside the chain", {{1300, -0.01}, {2400, -1e-14}}, 1500, 0, 1, 1066},
      // One-month chains end at 2399: a clock standing there finds no block.
      {"no block holds the start", {{2398, -0.01}, {2399, -0.01, 1}}, 2395, 10, 0, 1010},
  };
  for (const Case& c : cases) {
    s->compatibility_mode = c.compat;
    age_block* chain = build_chain(*s, c.chain);
    for (age_block* b = chain; b; b = b->next) b->modified_lambda = b->lambda;
    s->rng.ceed = 1;
    EXPECT_EQ(datev(*s, chain, c.age, c.delay), c.expected) << c.name;
    EXPECT_EQ(s->rng.ceed, state_after(1, 1)) << c.name << ": one step per draw";
  }
}

// A chain may run to 2411 months; the event still falls no later than the
// month in which the clock reaches 2399, and a chain ending at 2400 is walked
// as before.
TEST_F(WaitingTime, WaitCapsAtTheLastAge) {
  struct Case {
    const char* name;
    std::vector<BlockDef> chain;
    int age;
    int latest;  // months ahead
  };
  const double near_zero = std::log(1 - 1e-12);
  const Case cases[] = {
      {"newborn, chain to 2411", {{2399, near_zero}, {2411, std::log(0.8)}}, 0, 2399},
      {"adult, chain to 2411", {{2399, near_zero}, {2411, std::log(0.8)}}, 1000, 1399},
      {"chain to 2400", {{2399, near_zero}, {2400, std::log(0.8)}}, 0, 2400},
  };
  for (const Case& c : cases) {
    age_block* chain = build_chain(*s, c.chain);
    for (age_block* b = chain; b; b = b->next) b->modified_lambda = b->lambda;
    s->rng.ceed = 99;
    int latest = 0;
    for (int i = 0; i < 200; ++i) latest = std::max(latest, datev(*s, chain, c.age, 0) - 1000);
    EXPECT_LE(latest, c.latest) << c.name;
    EXPECT_GE(latest, c.latest - 1) << c.name;
  }
}

// A rate that has turned positive (a negative factor or multiplier) would be
// a negative hazard; it counts as none rather than moving the event back.
TEST_F(WaitingTime, PositiveRateCountsAsNoHazard) {
  age_block* chain = build_chain(*s, {{600, -0.5, -1, Mult::usedeathmult}, {2400, -0.01}});
  struct Case {
    const char* name;
    double dmult;
    double factor;
    int age;
    int expected;
  };
  const Case cases[] = {
      // The first 300 months pass without hazard; then as a rate of 0.01 from 600.
      {"negative multiplier", -1.0, 1.0, 300, 1000 + 300 + 66},
      {"negative factor, no hazard anywhere", 1.0, -2.0, 300, 1000 + 2399 - 300},
  };
  for (const Case& c : cases) {
    p.sex = 0;
    p.dmult = c.dmult;
    s->rates.rate_factors[rate_index(p.group, ev_death, p.sex, p.mstatus)] = c.factor;
    s->rng.ceed = 1;
    const int lazy = draw_event_month(*s, ev_death, chain, p, c.age, 0);
    modify_rates(*s, ev_death, chain, &p);
    s->rng.ceed = 1;
    const int full = datev(*s, chain, c.age, 0);
    EXPECT_EQ(lazy, c.expected) << c.name;
    EXPECT_EQ(full, c.expected) << c.name;
  }
}

TEST_F(WaitingTime, DatevRedrawsAZeroUniform) {
  // 2088216195 is the state whose successor is 0.
  ASSERT_EQ(state_after(2088216195, 1), 0);
  age_block* chain = build_chain(*s, {{2400, -0.01}});
  chain->modified_lambda = -0.01;
  s->rng.ceed = 2088216195;
  // The redraw uses the state after 0 (12345): u = 5.7e-6, ln u = -12.07.
  EXPECT_EQ(datev(*s, chain, 300, 0), 1000 + 1206);
  EXPECT_EQ(s->rng.ceed, 12345);
}

TEST_F(WaitingTime, DatevOnEmptyChainLogsAndWaitsForTheLastAge) {
  s->rng.ceed = 1;
  EXPECT_EQ(datev(*s, nullptr, 300, 4), 1000 + 4 + 2399 - 304);
  EXPECT_EQ(draw_event_month(*s, ev_death, nullptr, p, 300, 4), 1000 + 4 + 2399 - 304);
  EXPECT_EQ(s->rng.ceed, 1);
  std::string log = take_log(*s);
  EXPECT_NE(log.find("ERROR: datev: got here with a null rate set\n: "), std::string::npos);
}

TEST(RandomStreamDrawCounts, NormalRedrawsOnlyTheSecondUniform) {
  struct Case {
    int32_t seed;
    int steps;
  };
  // 204577074 -> 2088216195 -> 0: the second uniform is 0 and is drawn again;
  // from 2088216195 the first uniform is 0, which is allowed.
  for (const Case& c : {Case{1, 2}, Case{204577074, 3}, Case{2088216195, 2}}) {
    Rng rng{c.seed};
    double z = normal(rng);
    EXPECT_TRUE(std::isfinite(z)) << c.seed;
    EXPECT_EQ(rng.ceed, state_after(c.seed, c.steps)) << c.seed;
  }
  Rng zero{2088216195};
  EXPECT_EQ(fertmult(zero), 0.0);
}

// The lazy walk and the full rewrite must give the same month and leave the
// stream in the same state for any person and chain.
TEST_F(WaitingTime, LazyWalkAgreesWithFullRewrite) {
  std::mt19937 gen(20240611);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  const Mult kinds[] = {Mult::ident, Mult::usefertmult, Mult::usedeathmult, Mult::usetransmult,
                        Mult::usenullmult};

  // Each chain twice: the full rewrite walks a plain copy block by block, the
  // lazy walk an indexed copy with its shortcuts.
  std::vector<age_block*> plain, indexed;
  for (int n = 0; n < 40; ++n) {
    std::vector<BlockDef> defs;
    if (n % 4 == 0) {
      // One-month birth chain as the birth-interval adjustment builds it.
      for (int a = 1; a <= 2399; ++a) {
        double rate = (a > 180 && a < 600) ? uni(0.0, 0.03) : 0.0;
        defs.push_back({a, -rate, -1, Mult::usefertmult});
      }
    } else {
      int upper = 0;
      int blocks = pick(1, 80);
      int zero_from = pick(0, 1) ? pick(0, blocks) : blocks;
      Mult mult = kinds[pick(0, 4)];
      for (int i = 0; i < blocks; ++i) {
        upper = i + 1 == blocks ? pick(2400, 2411) : upper + pick(0, 60);
        double q = pick(0, 5) == 0 || i >= zero_from ? 0.0 : uni(0.0, pick(0, 3) == 0 ? 0.9 : 0.01);
        BlockDef b{upper, std::log(1.0 - q), -1, mult};
        if (pick(0, 10) == 0) b.width = pick(0, 200);  // shortened upper age or zero width
        if (pick(0, 200) == 0) b.upper_age -= 100;     // out of order: no skipping
        defs.push_back(b);
      }
    }
    plain.push_back(build_chain(*s, defs));
    indexed.push_back(build_chain(*s, defs));
    // With the hazard sums a birth walk that cannot end before its limit is skipped.
    index_chain(s->rates, indexed.back(), true);
  }

  for (int trial = 0; trial < 20000; ++trial) {
    person q;
    q.id = trial;
    q.group = pick(1, 59);
    q.sex = pick(0, 1);
    q.mstatus = pick(0, 5);
    q.fmult = uni(0.0, 2.4);
    q.dmult = uni(0.2, 3.0);
    q.tmult = uni(0.1, 3.0);
    s->opt.hetfert = pick(0, 1);
    s->opt.hettrans = pick(0, 1);
    s->compatibility_mode = pick(0, 1);
    s->current_month = pick(0, 5000);
    // Births often: their walk with a limit has a shortcut of its own.
    int event = pick(0, 2) == 0 ? ev_birth : pick(0, 63);
    if (event == ev_birth) {
      s->rates.birth_adjust[q.group] = uni(0.5, 1.5);
      s->rates.birth_rate_factors[q.group * kMstatus + q.mstatus] =
          pick(0, 8) == 0 ? 0.0 : uni(0.5, 2);
    } else {
      s->rates.rate_factors[rate_index(q.group, event, q.sex, q.mstatus)] =
          pick(0, 8) == 0 ? 0.0 : uni(0.5, 2.0);
    }
    int which = pick(0, static_cast<int>(plain.size()) - 1);
    age_block* chain = plain[which];
    int age = pick(-3, 2600);
    int delay = pick(0, 1) ? 0 : pick(0, 30);
    int32_t seed = static_cast<int32_t>(gen() & 0x7fffffff);

    s->rng.ceed = seed;
    modify_rates(*s, event, chain, &q);
    int full = datev(*s, chain, age, delay);
    int32_t full_state = s->rng.ceed;

    s->rng.ceed = seed;
    int lazy = draw_event_month(*s, event, indexed[which], q, age, delay);
    ASSERT_EQ(lazy, full) << "trial " << trial;
    ASSERT_EQ(s->rng.ceed, full_state) << "trial " << trial;

    // In two steps, with a limit around the month: the exact month below the
    // limit, a month of at least the limit otherwise; the draw is the same.
    s->rng.ceed = seed;
    const EventDraw d = begin_event_draw(*s, event, indexed[which], q, age, delay);
    ASSERT_EQ(s->rng.ceed, full_state) << "trial " << trial;
    const int limit = full + pick(-40, 40);
    const int limited = event_month(*s, d, limit);
    if (full < limit) {
      ASSERT_EQ(limited, full) << "trial " << trial << ", limit " << limit;
    } else {
      ASSERT_GE(limited, limit) << "trial " << trial << ", month " << full;
    }
    ASSERT_EQ(event_month(*s, d), full) << "trial " << trial;
  }
}

// The walk written out plainly, block by block, as an independent reference.
int reference_datev(int current, const age_block* chain, int age, int delay, int cap, Rng& rng) {
  int c = std::min(age + delay, cap);
  const age_block* b = chain;
  while (b != nullptr && b->upper_age <= c) b = b->next;
  double u = rrandom(rng);
  while (u <= 0.0) u = rrandom(rng);
  double L = std::log(u);
  long w = 0;
  for (bool first = true; L < 0.0; first = false, b = b->next) {
    if (b == nullptr) return current + delay + 2399 - c;
    int g = first ? b->upper_age - c : b->width;
    double lambda = b->modified_lambda;
    double k = lambda == 0.0 ? g + 1.0 : std::trunc(L / lambda);
    w += k <= g ? static_cast<long>(k) : g;
    L = L - g * lambda;
  }
  // The clock stops at 2399 months, however far the chain reaches.
  return current + delay + static_cast<int>(std::min(w, 2399L - c));
}

TEST_F(WaitingTime, DatevMatchesReferenceWalk) {
  std::mt19937 gen(99);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<BlockDef> defs;
    int upper = 0;
    int blocks = pick(1, 120);
    for (int i = 0; i < blocks; ++i) {
      upper = i + 1 == blocks ? 2400 : upper + pick(0, 40);
      // Rates from vanishing to certain, so that every block boundary is hit.
      double rate = pick(0, 4) == 0 ? 0.0 : std::pow(10.0, uni(-16.0, 1.0));
      defs.push_back({upper, -rate});
    }
    age_block* chain = build_chain(*s, defs);
    if (pick(0, 1)) index_chain(s->rates, chain);
    for (age_block* b = chain; b; b = b->next) b->modified_lambda = b->lambda;
    s->current_month = pick(0, 3000);
    s->compatibility_mode = pick(0, 1);
    int age = pick(0, 2500);
    int delay = pick(0, 20);
    int32_t seed = static_cast<int32_t>(gen() & 0x7fffffff);
    Rng ref{seed};
    int expected = reference_datev(s->current_month, chain, age, delay,
                                   s->compatibility_mode == 1 ? 1199 : 2399, ref);
    s->rng.ceed = seed;
    ASSERT_EQ(datev(*s, chain, age, delay), expected) << "trial " << trial;
    ASSERT_EQ(s->rng.ceed, ref.ceed);
  }
}

// A birth hazard used up all but 1e-13 before a silent tail still fires in
// the tail at the floor rate of 1e-15 a month: the shortcut must not skip it.
TEST_F(WaitingTime, BirthFloorCanFireInASilentTail) {
  s->opt.hetfert = 0;
  double L = std::log(0.5138700781390071);  // the first uniform from seed 1
  std::vector<BlockDef> defs = {{100, (L + 1e-13) / 100.0, -1, Mult::usefertmult},
                                {2400, 0.0, -1, Mult::usefertmult}};
  age_block* plain = build_chain(*s, defs);
  age_block* indexed = build_chain(*s, defs);
  index_chain(s->rates, indexed);
  ASSERT_TRUE(indexed->next->zero_tail);

  s->rng.ceed = 1;
  modify_rates(*s, ev_birth, plain, &p);
  int full = datev(*s, plain, 0, 0);
  s->rng.ceed = 1;
  int lazy = draw_event_month(*s, ev_birth, indexed, p, 0, 0);
  EXPECT_EQ(lazy, full);
  EXPECT_GT(full, 1000 + 150);
  EXPECT_LT(full, 1000 + 250);

  // Any other event has no floor: a zero tail never fires.
  s->rng.ceed = 1;
  EXPECT_EQ(draw_event_month(*s, ev_marriage, indexed, p, 0, 0), 1000 + 2399);
}

}  // namespace
}  // namespace tamrel

/*
 * Checks adjust_birth_for_bint, which rewrites birth chains for a minimum interval between births
 * by dividing a hazard by the share of women not blocked by a recent birth of the parity below.
 * The tests fill some slots of a Store with coarse chains, run the adjustment and compare the
 * one-month blocks it leaves with values from `adjusted` or worked out in place. They also cover
 * missing parities, the log, the groups touched and the stop when nobody is left unblocked; the
 * last one times a large store.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>

#include "base/errors.h"
#include "rates/bint_adjust.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::DebugLog;
using testing::make_sim;
using testing::take_log;
using testing::TempDir;

// A birth chain of {upper_age, monthly hazard} blocks, as the reader builds it.
age_block* chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks) {
  // expect_monthly looks for the same multiplier in the adjusted blocks.
  return testing::hazard_chain(s, blocks, Mult::usefertmult);
}

// The order of the members matters. `dir` comes first, so the log that make_sim opens lands in the
// temporary directory, and it is destroyed last, after the Sim is gone.
struct Store {
  TempDir dir;
  DebugLog debug;
  std::unique_ptr<Sim> s = make_sim();

  explicit Store(double bint, int numgroups = 1) {
    s->opt.bint = bint;
    s->rates.numgroups = numgroups;
  }
  // Returns a reference, so a test can fill a slot and later read the chain that the adjustment
  // put there.
  age_block*& slot(int g, int m, int p) { return s->rates.birth_rate_set[birth_index(g, m, p)]; }
};

// The block of age a by the rule of the adjusted chains: the first block
// whose upper_age reaches a.
const age_block* block_at(const age_block* c, int a) {
  while (c != nullptr && c->upper_age < a) c = c->next;
  // Null when a lies past the last block. With blocks {180, x} and {2400, y}, age 180 finds the
  // first and age 181 the second.
  return c;
}

// The adjusted lambda: the given hazard over the unblocked share, the share
// summing the lower parity's monthly birth probabilities over `terms` months.
double adjusted(double hazard, double lower_hazard, int terms) {
  // The chance of a birth in one month at hazard h is 1 - e^-h, and the months are added, not
  // compounded. Eight months at 0.01 block 8 x 0.00995 = 0.0796, so a hazard of 0.02 becomes 0.02
  // / 0.9204 = 0.02173.
  double blocked = 0;
  for (int i = 0; i < terms; ++i) blocked += 1 - std::exp(-lower_hazard);
  return -hazard / (1 - blocked);
}

// Every adjusted chain is 2400 one-month blocks, linked both ways.
void expect_monthly(const age_block* c, const char* what) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  const age_block* prev = nullptr;
  int a = 0;
  for (const age_block* b = c; b != nullptr; b = b->next, ++a) {
    ASSERT_EQ(b->upper_age, a) << what;
    ASSERT_EQ(b->width, 1) << what;
    ASSERT_EQ(b->prev, prev) << what;
    ASSERT_EQ(b->mu, 0.0) << what;
    ASSERT_EQ(b->multiplier, Mult::usefertmult) << what;
    prev = b;
  }
  // A chain that is null or stops early passes the loop and is caught by this count.
  EXPECT_EQ(a, MAXUMONTHS) << what;
}

TEST(BintAdjust, ConstantHazardShare) {
  // Parity 0 at h, parity 1 at k. Parity 1 is divided by the share of women
  // not blocked by a parity-0 birth in the trunc(bint) - 1 months before.
  const double h = 0.01, k = 0.02;
  struct Case {
    double bint;
    int age;
    int terms;
  };
  // The terms are limited by age as well as by bint: at 3 months only months 0 to 2 lie behind, so
  // bint 9 gives 3 terms, not 8. A bint of 2.5 is cut to 2 and leaves one term; 1 and 0 leave
  // none.
  const Case cases[] = {
      {9, 0, 0},    {9, 1, 1},   {9, 3, 3},   {9, 8, 8},    {9, 9, 8},  {9, 100, 8},
      {9, 2399, 8}, {2.5, 2, 1}, {2.5, 3, 1}, {2.5, 50, 1}, {1, 50, 0}, {0, 50, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new Store, because the adjustment replaces the chains in the slots.
    Store st(c.bint);
    st.slot(1, ms_married, 0) = chain(*st.s, {{2400, h}});
    st.slot(1, ms_married, 1) = chain(*st.s, {{2400, k}});
    adjust_birth_for_bint(*st.s);
    const age_block* b = block_at(st.slot(1, ms_married, 1), c.age);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->upper_age, c.age);
    EXPECT_NEAR(b->lambda, adjusted(k, h, c.terms), 1e-15) << "bint " << c.bint << " age " << c.age;
  }
  // At bint 9 and older ages: k / (1 - 8 (1 - e^-h)).
  EXPECT_NEAR(adjusted(0.02, 0.01, 8), -0.02 / (1 - 8 * (1 - std::exp(-0.01))), 1e-15);
}

TEST(BintAdjust, ZeroIntervalOnlyReshapesTheChains) {
  Store st(0.0);
  age_block* p0 = chain(*st.s, {{180, 0.0}, {600, 0.01}, {2400, 0.002}});
  age_block* p1 = chain(*st.s, {{180, 0.0}, {600, 0.03}, {2400, 0.004}});
  st.slot(1, ms_single, 0) = p0;
  st.slot(1, ms_single, 1) = p1;
  adjust_birth_for_bint(*st.s);

  EXPECT_EQ(st.slot(1, ms_single, 0), p0) << "parity 0 keeps the file's chain";
  // Parity 2 was not given and is filled with the hazards of parity 1. Only one parity beyond the
  // highest given is made, so parity 3 stays null.
  for (int p : {1, 2}) {
    const age_block* c = st.slot(1, ms_single, p);
    expect_monthly(c, "parity");
    // The ages lie on both sides of each boundary: 180 still has hazard 0 and 181 already has
    // 0.03.
    for (auto [age, hazard] :
         {std::pair{0, 0.0}, {180, 0.0}, {181, 0.03}, {600, 0.03}, {601, 0.004}, {2399, 0.004}}) {
      // Nobody is blocked, so the divisor is exactly 1 and the comparison needs no tolerance. A
      // lambda of 0.0 also equals -0.0.
      EXPECT_EQ(block_at(c, age)->lambda, -hazard) << "parity " << p << " age " << age;
    }
  }
  EXPECT_NE(st.slot(1, ms_single, 2), st.slot(1, ms_single, 1)) << "parity 2 is a copy";
  EXPECT_EQ(st.slot(1, ms_single, 3), nullptr);
}

TEST(BintAdjust, LowerParityBlocksAtTheirBoundaries) {
  // Parity 0 changes hazard after age 180; at age 185 the eight months 177 to
  // 184 take four terms of the first block (177..180) and four of the second.
  Store st(9.0);
  const double a = 0.01, b = 0.03;
  st.slot(1, ms_married, 0) = chain(*st.s, {{180, a}, {2400, b}});
  st.slot(1, ms_married, 1) = chain(*st.s, {{2400, 0.02}});
  adjust_birth_for_bint(*st.s);
  // The blocked share is 4 x 0.00995 + 4 x 0.02955 = 0.158, which gives a lambda of about
  // -0.02375.
  double blocked = 0;
  for (int i = 0; i < 4; ++i) blocked += 1 - std::exp(-a);
  for (int i = 0; i < 4; ++i) blocked += 1 - std::exp(-b);
  EXPECT_NEAR(block_at(st.slot(1, ms_married, 1), 185)->lambda, -0.02 / (1 - blocked), 1e-15);
}

TEST(BintAdjust, ParityCompletionAndOrder) {
  struct Case {
    const char* name;
    std::initializer_list<int> given;
    // For parities 0 to 4: -1 absent, 0 the file's chain unchanged, otherwise
    // adjusted with the hazard of the parity below: {own, lower} by parity.
    std::array<std::pair<double, double>, 5> want;
  };
  // The hazards differ by parity, so a result shows which chain it came from. Parity 2 is given in
  // no case, and its 0.0 is not used.
  const double h[] = {0.01, 0.02, 0.0, 0.03};
  const std::pair<double, double> absent{-1, 0}, unchanged{0, 0};
  // Parity 0 is adjusted, with its own hazard, only when it stands alone; once parity 1 is given
  // it keeps the file's chain. In the last case the gap at parity 2 is filled from parity 1, so
  // parity 3 is also blocked at h[1].
  const Case cases[] = {
      {"parity 0 only", {0}, {{{h[0], h[0]}, absent, absent, absent, absent}}},
      {"parities 0 and 1", {0, 1}, {{unchanged, {h[1], h[0]}, {h[1], h[1]}, absent, absent}}},
      {"parities 0, 1 and 3",
       {0, 1, 3},
       {{unchanged, {h[1], h[0]}, {h[1], h[1]}, {h[3], h[1]}, absent}}},
  };
  for (const Case& c : cases) {
    Store st(9.0);
    // Keeps the given pointers, to tell an untouched chain from a rebuilt one.
    age_block* file_chain[4] = {};
    for (int p : c.given)
      file_chain[p] = st.slot(1, ms_cohabiting, p) = chain(*st.s, {{2400, h[p]}});
    adjust_birth_for_bint(*st.s);
    for (int p = 0; p < 5; ++p) {
      const age_block* got = st.slot(1, ms_cohabiting, p);
      auto [own, lower] = c.want[p];
      if (own < 0) {
        EXPECT_EQ(got, nullptr) << c.name << " parity " << p;
      } else if (own == 0) {
        EXPECT_EQ(got, file_chain[p]) << c.name << " parity " << p;
      } else {
        ASSERT_NE(got, nullptr) << c.name << " parity " << p;
        expect_monthly(got, c.name);
        // At age 0 no months lie behind, so the parity's own hazard appears undivided; at age 500
        // all eight terms count.
        EXPECT_NEAR(block_at(got, 0)->lambda, -own, 1e-15) << c.name << " parity " << p;
        EXPECT_NEAR(block_at(got, 500)->lambda, adjusted(own, lower, 8), 1e-15)
            << c.name << " parity " << p;
      }
    }
    for (int p = 5; p < kParities; ++p) EXPECT_EQ(st.slot(1, ms_cohabiting, p), nullptr);
  }
}

TEST(BintAdjust, LogsEachAdjustedChain) {
  Store st(9.7);
  st.slot(1, ms_single, 0) = chain(*st.s, {{2400, 0.01}});
  st.slot(1, ms_single, 1) = chain(*st.s, {{2400, 0.01}});
  st.slot(1, ms_single, 3) = chain(*st.s, {{2400, 0.01}});
  adjust_birth_for_bint(*st.s);
  // The whole text is compared, blank lines included. The interval 9.7 appears as 9, parities run
  // from the highest down, and parity 0 has no line because parity 1 is given.
  EXPECT_EQ(take_log(*st.s),
            "\n\n Adjusting fertility rates for 9 month birth interval \n"
            "reading fertility rates for: group=1 mstat=1 parity=3\n+\n"
            "reading fertility rates for: group=1 mstat=1 parity=2\n\n"
            "reading fertility rates for: group=1 mstat=1 parity=1\n\n");
}

TEST(BintAdjust, OnlyGroupsNamedSoFar) {
  Store st(9.0, 1);
  age_block* g2 = st.slot(2, ms_single, 0) = chain(*st.s, {{2400, 0.01}});
  st.slot(1, ms_single, 0) = chain(*st.s, {{2400, 0.01}});
  adjust_birth_for_bint(*st.s);
  // Group 2 lies above numgroups and keeps its chain. Group 1 is adjusted, so its first block now
  // ends at age 0 instead of 2400.
  EXPECT_EQ(st.slot(2, ms_single, 0), g2);
  EXPECT_EQ(st.slot(1, ms_single, 0)->upper_age, 0);

  // With no groups the heading is still logged, but no chain is touched.
  Store none(9.0, 0);
  age_block* c = none.slot(1, ms_single, 0) = chain(*none.s, {{2400, 0.01}});
  adjust_birth_for_bint(*none.s);
  EXPECT_EQ(none.slot(1, ms_single, 0), c);
  EXPECT_EQ(take_log(*none.s), "\n\n Adjusting fertility rates for 9 month birth interval \n");
}

TEST(BintAdjust, NoUnblockedWomenStops) {
  // 1 - e^-0.2 = 0.181 a month: six months of parity-0 births exceed 1.
  Store st(9.0, 2);
  // Group 1 is left without chains and must not stop the run before group 2 is reached.
  st.slot(2, ms_married, 0) = chain(*st.s, {{2400, 0.2}});
  st.slot(2, ms_married, 1) = chain(*st.s, {{2400, 0.01}});
  try {
    adjust_birth_for_bint(*st.s);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    std::string what = e.what();
    // Five months block 5 x 0.1813 = 0.906, which still leaves a positive share; the sixth brings
    // the sum to 1.088. Age 6 is the first with six months behind it, so the message names that
    // age.
    EXPECT_NE(what.find("group 2, marital status married, parity 1, age 6 months"),
              std::string::npos)
        << what;
  }
}

TEST(BintAdjust, TenGroupsFiveStatusesTenParities) {
  Store st(9.0, 10);
  for (int g = 1; g <= 10; ++g) {
    // Marital status starts at 1, so the store holds 10 x 5 x 10 = 500 chains.
    for (int m = 1; m < kMstatus; ++m) {
      for (int p = 0; p < kParities; ++p) {
        // Hazards grow with parity, so dividing by the wrong neighbour's share would change the
        // result.
        st.slot(g, m, p) = chain(*st.s, {{180, 0.0},
                                         {240, 0.001 * (p + 1)},
                                         {360, 0.002 * (p + 1)},
                                         {480, 0.0015 * (p + 1)},
                                         {600, 0.0005},
                                         {2400, 0.0}});
      }
    }
  }
  // CPU time as well as wall time: the machine running the tests may be shared.
  std::clock_t c0 = std::clock();
  auto t0 = std::chrono::steady_clock::now();
  adjust_birth_for_bint(*st.s);
  auto t1 = std::chrono::steady_clock::now();
  std::clock_t c1 = std::clock();
  double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  double cpu_ms = 1000.0 * double(c1 - c0) / CLOCKS_PER_SEC;
  std::cout << "adjust_birth_for_bint, 500 chains: " << ms << " ms wall, " << cpu_ms << " ms CPU\n";
  // The times are recorded with the test result but held to no limit, so a slow machine does not
  // fail the test.
  RecordProperty("adjust_ms", std::to_string(ms));
  RecordProperty("adjust_cpu_ms", std::to_string(cpu_ms));

  for (int g = 1; g <= 10; ++g) {
    for (int m = 1; m < kMstatus; ++m) {
      EXPECT_NE(st.slot(g, m, 0)->upper_age, 0) << "parity 0 below a given parity 1 is kept";
      for (int p = 1; p < kParities; ++p) expect_monthly(st.slot(g, m, p), "large store");
      // Age 300 and the eight months before it, 292 to 299, fall in the block ending at 360. Its
      // hazards are 0.002 x 10 = 0.02 for parity 9 and 0.002 x 9 = 0.018 for parity 8.
      EXPECT_NEAR(block_at(st.slot(g, m, 9), 300)->lambda, adjusted(0.02, 0.018, 8), 1e-15);
    }
  }
}

}  // namespace
}  // namespace tamrel

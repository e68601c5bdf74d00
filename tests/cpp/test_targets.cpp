/*
 * Checks how birth and transit targets become factors on the rates: the events expected in a
 * segment are summed from the living population and its monthly hazards, and the target is divided
 * by that number. World supplies the population, each test adds hazards and targets, and results
 * are read from the rates and the log. The expected counts are tested alone first, then the whole
 * step with its cap and its stop.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "base/errors.h"
#include "rates/targets.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::DebugLog;
using testing::make_sim;
using testing::take_log;
using testing::TempDir;

// A chain of {upper_age, monthly hazard} blocks.
age_block* chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks) {
  return testing::hazard_chain(s, blocks);
}

// A small population at month 1000; size_of_pop is kept as the loader would.
struct World {
  TempDir dir;
  DebugLog debug;
  std::unique_ptr<Sim> s = make_sim();

  World() { s->current_month = 1000; }

  // Ids are positions plus one, and children take ids of their own, so the next person added after
  // a mother of two gets her id plus 3. The dead and the children are left out of size_of_pop,
  // whose slot 0 is the total over the groups.
  person& add(int group, int sex, int age, int mstatus, int children = 0, bool dead = false) {
    person& p = s->pop.persons.emplace_back();
    p.id = static_cast<int>(s->pop.persons.size());
    p.group = group;
    p.sex = sex;
    // Ages are in months: age 360 at month 1000 gives birth month 640, and age 2398 gives -1398,
    // so birth months may be negative.
    p.birthdate = s->current_month - age;
    p.mstatus = mstatus;
    p.deathdate = dead ? s->current_month - 1 : 0;
    for (int i = 0; i < children; ++i) {
      person& c = s->pop.persons.emplace_back();
      c.id = static_cast<int>(s->pop.persons.size());
      c.sex = 0;
      c.group = 99 % MAXGROUPS;  // outside every group counted here
      c.birthdate = s->current_month - 1;
      person& mother = s->pop.persons[p.id - 1];
      c.mother = &mother;
      // Each child goes in front of the one before, so after three children last_child is the
      // third and elder_sib_mother leads back to the second and first. No separate count of
      // children is recorded here.
      c.elder_sib_mother = mother.last_child;
      mother.last_child = &c;
    }
    if (!dead) {
      ++s->pop.size_of_pop[0];
      ++s->pop.size_of_pop[group];
    }
    return s->pop.persons[p.id - 1];
  }
  void women(int n, int group, int age, int mstatus, int children = 0) {
    for (int i = 0; i < n; ++i) add(group, 1, age, mstatus, children);
  }
};

// ---------------------------------------------------------------- expected births

TEST(ExpectedBirths, SnapshotTimesDuration) {
  World w;
  Sim& s = *w.s;
  s.opt.duration_of_segment = 100;
  s.rates.birth_rate_set[birth_index(1, ms_married, 0)] = chain(s, {{300, 0.0}, {2400, 0.0625}});
  s.rates.birth_rate_set[birth_index(1, ms_married, 2)] = chain(s, {{2400, 0.25}});
  s.rates.birth_rate_set[birth_index(1, ms_married, 9)] = chain(s, {{2400, 0.5}});
  w.women(16, 1, 360, ms_married);     // 16 x 0.0625 = 1 a month
  w.women(3, 1, 200, ms_married);      // hazard 0 below 300 months
  w.women(2, 1, 360, ms_married, 2);   // parity 2: 2 x 0.25
  w.women(1, 1, 360, ms_married, 11);  // eleven children count as parity 9: 0.5
  w.women(4, 1, 360, ms_single);       // no single rates
  // This dead woman, the man and the woman of group 2 must add nothing. Counting one of them at
  // 0.0625 x 100 = 6.25 births would turn 200 into 206.
  w.add(1, 1, 360, ms_married, 0, true);
  w.add(1, 0, 360, ms_married);
  w.add(2, 1, 360, ms_married);
  w.add(1, 1, 0, ms_married);  // age 0 is not summed
  // (1 + 0.5 + 0.5) a month over 100 months
  EXPECT_EQ(get_expected_number_of_births(s, 1), 200);
  std::string log = take_log(s);
  EXPECT_NE(log.find("expected number of births for group 1\nexpected number of births 200 \n"),
            std::string::npos)
      << log;
}

TEST(ExpectedBirths, TruncatesTowardZero) {
  World w;
  Sim& s = *w.s;
  s.opt.duration_of_segment = 10;
  s.rates.birth_rate_set[birth_index(3, ms_single, 0)] = chain(s, {{2400, 0.0199}});
  w.women(5, 3, 240, ms_single);  // 5 x 0.0199 x 10 = 0.995
  // Rounding would give 1. An expectation below one birth becomes 0, the value at which a birth
  // target stops the run.
  EXPECT_EQ(get_expected_number_of_births(s, 3), 0);
}

// ---------------------------------------------------------------- expected transits

TEST(ExpectedTransits, ExposureOverTheSegmentAhead) {
  struct Case {
    const char* name;
    int age;
    int duration;
    int want;  // 0.5 a month to group 2
  };
  // Exposure follows the person's age through the segment. From 2398 only two of the five months
  // lie inside the table, giving 2 x 0.5 = 1; a newborn loses the month at age 0, and the other
  // two also give 1.
  const Case cases[] = {
      {"whole segment", 300, 4, 2},
      {"ages past the table are not exposed", 2398, 5, 1},
      {"age 0 is not summed", 0, 3, 1},
      {"duration 0", 300, 0, 0},
  };
  for (const Case& c : cases) {
    World w;
    Sim& s = *w.s;
    s.opt.duration_of_segment = c.duration;
    // Slot 3 + g of the second index holds the rates of moving to group g, so this is group 1 to
    // group 2 for widowed women.
    s.rates.rate_set[rate_index(1, 3 + 2, 1, ms_widowed)] = chain(s, {{2400, 0.5}});
    w.add(1, 1, c.age, ms_widowed);
    w.add(1, 1, c.age, ms_widowed, 0, true);
    w.add(1, 0, c.age, ms_widowed);  // no rates for men
    w.add(3, 1, c.age, ms_widowed);  // another group
    EXPECT_EQ(get_expected_number_of_transits(s, 1, 2), c.want) << c.name;
    EXPECT_EQ(get_expected_number_of_transits(s, 1, 3), 0) << c.name << ": no rates to group 3";
  }
}

// ---------------------------------------------------------------- target step

TEST(TargetStep, BirthFactorIsTargetOverExpected) {
  struct Case {
    int target;
    double adjust;
    bool logged;
  };
  // Targets of 0 and below mean no target: the factor stays 1.0 and nothing is logged. The hazard
  // 0.0625 is exact in binary, so 150 / 100 can be compared without a tolerance.
  for (const Case& c :
       {Case{150, 1.5, true}, Case{50, 0.5, true}, Case{0, 1.0, false}, Case{-5, 1.0, false}}) {
    World w;
    Sim& s = *w.s;
    s.opt.duration_of_segment = 100;
    s.rates.numgroups = 2;
    s.rates.birth_rate_set[birth_index(2, ms_single, 0)] = chain(s, {{2400, 0.0625}});
    w.women(16, 2, 300, ms_single);  // 100 expected
    s.rates.birth_target[2] = c.target;
    compute_target_adjustments(s);
    EXPECT_EQ(s.rates.birth_adjust[2], c.adjust) << c.target;
    EXPECT_EQ(s.rates.birth_adjust[1], 1.0);
    std::string log = take_log(s);
    // For targets 0 and -5 this builds a line that must not appear; the shorter search below also
    // rules out one with another factor.
    std::string line = "group 2 expected number 100 target " + std::to_string(c.target) +
                       " adjust " + (c.target == 150 ? "1.500000" : "0.500000") + "  \n";
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
    EXPECT_EQ(log.find("group 2 target") != std::string::npos, c.logged) << log;
  }
}

TEST(TargetStep, BirthTargetWithoutExpectedBirthsStops) {
  World w;
  Sim& s = *w.s;
  s.opt.duration_of_segment = 1200;
  s.rates.numgroups = 1;
  // The birth default of gap filling: 1e-13 a month gives no birth in 1200 months.
  age_block* birth_default = chain(s, {{2400, 1e-13}});
  for (int m = 1; m < kMstatus; ++m) {
    for (int q = 0; q < kParities; ++q)
      s.rates.birth_rate_set[birth_index(1, m, q)] = birth_default;
  }
  // 1000 women over 1200 months at 1e-13 give about 1.2e-7 births, which truncates to 0, and a
  // target cannot be divided by that.
  w.women(1000, 1, 300, ms_married);
  s.rates.birth_target[1] = 10;
  try {
    compute_target_adjustments(s);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "-1 fill-rate-gaps - Birthtarget is set But grou .......");
  }
  std::string log = take_log(s);
  EXPECT_NE(log.find("ERROR: ERROR birthtarget is set BUT  group 1 has 0 or fewer expected births. "
                     "This could result from the init pop having no females of childbearing age. "
                     "Disable birthtarget for this group if you want results.\n"),
            std::string::npos)
      << log;
}

TEST(TargetStep, TransitFactors) {
  World w;
  Sim& s = *w.s;
  s.opt.duration_of_segment = 4;
  s.rates.numgroups = 3;
  // 300 living persons of group 1 with 0.5 a month to group 2: 600 expected,
  // capped at the 300 who can move.
  s.rates.rate_set[rate_index(1, 3 + 2, 0, ms_single)] = chain(s, {{2400, 0.5}});
  for (int i = 0; i < 300; ++i) w.add(1, 0, 400, ms_single);
  // 10 persons of group 2 with 0.125 a month to group 1: 5 expected.
  s.rates.rate_set[rate_index(2, 3 + 1, 1, ms_married)] = chain(s, {{2400, 0.125}});
  for (int i = 0; i < 10; ++i) w.add(2, 1, 400, ms_married);
  s.rates.transit_target[pair_index(1, 2)] = 150;
  s.rates.transit_target[pair_index(2, 1)] = 20;
  // Unlike a birth target, a transit target with no moves expected does not stop the run: the
  // factor stays 1.0 and the log says that no increase is possible.
  s.rates.transit_target[pair_index(1, 3)] = 7;  // no rates to group 3
  s.rates.transit_target[pair_index(2, 3)] = 0;
  compute_target_adjustments(s);

  // The factor is taken from the capped number: 150 / 300 = 0.5, where the uncapped 600 would give
  // 0.25. The next is 20 / 5 = 4.
  EXPECT_EQ(s.rates.transit_adjust[pair_index(1, 2)], 0.5);
  EXPECT_EQ(s.rates.transit_adjust[pair_index(2, 1)], 4.0);
  EXPECT_EQ(s.rates.transit_adjust[pair_index(1, 3)], 1.0);
  EXPECT_EQ(s.rates.transit_adjust[pair_index(2, 3)], 1.0);
  std::string log = take_log(s);
  for (const char* line : {
           "group 1 dest 2 target 150\n",
           "expected number of transits 600 \nnumber of migrants cannot exceed pop. base\n",
           "group 1 dest 2 expected number 300 target 150 adjust 0.500000 \n",
           "group 2 dest 1 expected number 5 target 20 adjust 4.000000 \n",
           "rate and/or pop at risk of transit from 1 to 3 is 0\nno increase possible\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
  }
  // A transit target of 0 is passed over without a log line, unlike the pair 1 to 3, whose target
  // of 7 is reported.
  EXPECT_EQ(log.find("group 2 dest 3"), std::string::npos) << log;
}

}  // namespace
}  // namespace tamrel

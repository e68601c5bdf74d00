/*
 * Tests how a person finds a spouse: pairs are scored and screened for age, kinship and group, the
 * best candidates of the opposite sex are gathered in a working queue, one is drawn, and the union
 * is formed. The stages are called directly as well as through marriage(). Outcomes depend on a
 * seeded random stream, so many tests copy the generator, replay the expected draws and compare
 * the stream position too; an extra or missing draw fails even when the right person is chosen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/errors.h"
#include "engine/event_queue.h"
#include "events/agedif_targets.h"
#include "events/marriage_market.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// Dates are month counts, so an age is this value minus a birthdate: someone born in month 1000 is
// 200 months old, or 16 years and 8 months.
constexpr int kMonth = 1200;

struct Market : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  // Initialised from *sim, so it must stay declared after sim; members are initialised in
  // declaration order.
  Sim& s = *sim;

  void SetUp() override {
    s.current_month = kMonth;
    s.rng.ceed = 2024;
    base_rates(s, 2, flat_chain(s, kNever));
  }
  // A scheduled single person waiting on the marriage queue of its sex.
  person* waiting(int sex, int birthdate, int group = 1) {
    person* p = add_person(s, sex, group, birthdate);
    install_in_order(s, p, s.queues.marriage_queue[sex], kMarriageQueue);
    // A nonzero start month lets a test tell that leaving the queue through marriage has reset the
    // field to 0.
    p->mqueue_since = 1000;
    schedule_now(s, p);
    return p;
  }
  // Turns a Stop into its message so that a test can compare text. A call that returns normally
  // gives "no stop", which makes the comparison fail with a readable value.
  std::string stop_message(void (*f)(Sim&, person*), person* p) {
    try {
      f(s, p);
    } catch (const Stop& e) {
      return e.what();
    }
    return "no stop";
  }
};

TEST_F(Market, PreferenceScoreByAgeDifference) {
  struct Case {
    int advantage;  // months the husband is older
    double score;
  };
  // The score peaks at 2.0 when the husband is 36 months older. Each month below the peak costs
  // 0.001 and each month above it 0.0005: 12 is 24 months short, giving 2 - 0.024 = 1.976, while
  // 60 is 24 months over, giving 2 - 0.012 = 1.988. At -24 the shortfall is 60 months, hence 1.94.
  for (const Case& c : {Case{36, 2.0}, Case{12, 1.976}, Case{60, 1.988}, Case{-24, 1.94}}) {
    person* man = add_person(s, 0, 1, 600);
    person* woman = add_person(s, 1, 1, 600 + c.advantage);
    EXPECT_NEAR(score3(s, man, woman), c.score, 1e-12) << c.advantage;
    EXPECT_EQ(score3(s, woman, man), score3(s, man, woman)) << "either order";
  }
}

TEST_F(Market, DistributionScoreTakesHusbandAndWifeWhateverTheOrder) {
  s.opt.marriage_eval = 2;
  s.rates.numgroups = 2;
  initialize_marriage_targets(s);
  person* man = add_person(s, 0, 1, 600);
  person* woman = add_person(s, 1, 2, 640);
  s.market.marriage_ageobs[2 * kAgeDiffSlots + 203] = 4;
  s.market.marriage_tots[2] = 9;
  // The expected value has the man first in both checks, so score3 must sort its arguments by sex
  // before it passes them on in this mode.
  EXPECT_EQ(score3(s, woman, man), distribution_score(s, man, woman));
  EXPECT_EQ(score3(s, man, woman), distribution_score(s, man, woman));
}

TEST_F(Market, UnknownScoringModeStops) {
  s.opt.marriage_eval = 3;
  person* man = add_person(s, 0, 1, 600);
  person* woman = add_person(s, 1, 1, 640);
  try {
    score3(s, man, woman);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(),
                 "reached end of score3 without returning score... should be impossible ");
  }
}

TEST_F(Market, WhoMayFormAUnion) {
  struct Case {
    const char* name;
    int husband_birth, wife_birth;
    int eval;
    int expected;
  };
  // The 120-month limit is inclusive in both directions and applies under scoring mode 1 but not
  // mode 2. For the minimum age, a birthdate of 1200 - 179 = 1021 is one month short of 15 years
  // and 1020 is just enough. The unborn man is tested in mode 2 so that his refusal cannot come
  // from the age gap.
  const Case cases[] = {
      {"husband 120 months older", 600, 720, 1, 1},
      {"husband 121 months older", 600, 721, 1, 0},
      {"wife 120 months older", 720, 600, 1, 1},
      {"wife 121 months older", 721, 600, 1, 0},
      {"121 months under distribution scoring", 600, 721, 2, 1},
      {"man aged 14 years 11 months", kMonth - 179, 1000, 1, 0},
      {"man aged exactly 15 years", kMonth - 180, 1000, 1, 1},
      {"man not yet born", kMonth + 5, 1000, 2, 0},
  };
  for (const Case& c : cases) {
    s.opt.marriage_eval = c.eval;
    person* man = add_person(s, 0, 1, c.husband_birth);
    person* woman = add_person(s, 1, 1, c.wife_birth);
    EXPECT_EQ(marriage_allowable(s, man, woman), c.expected) << c.name;
    EXPECT_EQ(marriage_allowable(s, woman, man), c.expected) << c.name << " (woman first)";
  }
}

TEST_F(Market, KinshipAndHistoryRefusals) {
  person* gm = add_person(s, 1, 1, 100);
  person* gf = add_person(s, 0, 1, 100);
  person* mom = add_person(s, 1, 1, 400);
  person* dad = add_person(s, 0, 1, 400);
  person* other_mom = add_person(s, 1, 1, 400);
  person* aunt = add_person(s, 1, 1, 420);
  link_child(mom, gm, gf);
  link_child(aunt, gm, gf);
  auto child = [&](int sex, person* m, person* f) {
    person* c = add_person(s, sex, 1, 700);
    link_child(c, m, f);
    return c;
  };
  person* son = child(0, mom, dad);
  person* daughter = child(1, mom, dad);
  person* half_sister = child(1, other_mom, dad);
  person* cousin = child(1, aunt, nullptr);
  person* stranger_w = child(1, other_mom, nullptr);
  person* fatherless_son = add_person(s, 0, 1, 700);  // no recorded mother
  // Set directly, without link_child, so he shares a father with half_sister but has no mother.
  // The last case below expects 1 for that pair: with a mother missing on one side, the common
  // father does not lead to a refusal.
  fatherless_son->father = dad;

  struct Case {
    const char* name;
    person* a;
    person* b;
    int expected;
  };
  // The result means "permitted": 1 lets the pair through and 0 refuses it. Each pair is also
  // tried reversed, because either sex may be the one searching.
  const Case cases[] = {
      {"brother and sister", son, daughter, 0},
      {"half-siblings by the father", son, half_sister, 0},
      {"first cousins through the mothers", son, cousin, 0},
      {"nephew and aunt", son, aunt, 0},
      {"unrelated", son, stranger_w, 1},
      {"one without a recorded mother, same father", fatherless_son, half_sister, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_incest(c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(check_incest(c.b, c.a), c.expected) << c.name << " (reversed)";
  }

  // A couple that was ever together cannot meet again through the market,
  // whatever ended their union.
  for (int reason : {end_divorce, end_cohab_dissolved, end_cohab_to_marriage}) {
    // These two have unrelated mothers, no fathers and, after the next lines, equal birthdates.
    // Neither kinship nor the age gap can then explain a refusal, which leaves the ended union as
    // the cause.
    person* he = child(0, gm, nullptr);
    person* she = child(1, other_mom, nullptr);
    he->birthdate = she->birthdate = 600;
    add_union(s, he, she, 900, reason, 1000);
    EXPECT_EQ(check_incest(she, he), 0) << reason;
    EXPECT_EQ(marriage_allowable(s, she, he), 0) << reason;
  }
}

TEST_F(Market, EndogamyRule) {
  struct Case {
    double e;
    bool same_group;
  };
  const Case cases[] = {{0.0, true},   {0.0, false}, {1.0, true},  {1.0, false}, {-1.0, true},
                        {-1.0, false}, {0.8, true},  {0.8, false}, {-0.3, true}, {-0.3, false}};
  for (const Case& c : cases) {
    for (int32_t seed : {1, 99, 5555, 123456789, 2000000000}) {
      s.opt.endogamy = c.e;
      s.rng.ceed = seed;
      person* man = add_person(s, 0, 1, 600);
      person* woman = add_person(s, 1, c.same_group ? 1 : 2, 620);
      // Copied before the call, so the same uniform can be drawn here without moving the
      // simulation's own stream.
      Rng replay = s.rng;
      int expected;
      bool draws = true;
      if (c.e == 0.0) {
        expected = 1;
        draws = false;
      } else if (c.e == 1.0 || c.e == -1.0) {
        expected = (c.same_group == (c.e == 1.0)) ? 1 : 0;
        draws = false;
      } else if (c.e > 0) {
        const double u = rrandom(replay);
        // A positive value is the chance of accepting a partner from the same group, and its
        // complement applies to a different group. With 0.8, a same-group pair passes when u <=
        // 0.8 and a mixed pair when u <= 0.2.
        expected = c.same_group ? u <= c.e : u <= 1.0 - c.e;
      } else {
        // A negative value favours mixed pairs: -0.3 accepts them up to 0.3 and same-group pairs
        // up to 0.7. The thresholds are rounded to float because the expected rule is single
        // precision here; a double threshold could judge a draw close to the limit differently.
        const float q = static_cast<float>(-c.e);
        const double u = rrandom(replay);
        expected = c.same_group ? u <= static_cast<float>(1.0f - q) : u <= q;
      }
      const std::string label = "e=" + std::to_string(c.e) + (c.same_group ? " same" : " mixed") +
                                " seed " + std::to_string(seed);
      EXPECT_EQ(check_endogamy(s, man, woman), expected) << label;
      // For 0, 1 and -1 the answer is already certain, so the stream must still stand at its seed.
      // The other values must use exactly one draw.
      EXPECT_EQ(steps_between(draws ? replay : Rng{seed}, s.rng), 0) << label;
    }
  }
}

TEST_F(Market, EndogamyThatIsNotANumberStops) {
  // NaN compares false with everything, so no branch on the value can match and control runs on to
  // the final stop.
  s.opt.endogamy = std::numeric_limits<double>::quiet_NaN();
  person* man = add_person(s, 0, 1, 600);
  person* woman = add_person(s, 1, 1, 620);
  try {
    check_endogamy(s, man, woman);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(),
                 "Reached the end of check_endogamy without return! This shouldn't happen");
  }
}

TEST_F(Market, WorkingQueueKeepsEveryBestCandidateInQueueOrder) {
  person* woman = add_person(s, 1, 1, 1000);
  // Against her birthdate of 1000, 964 is exactly 36 months older and scores 2.0. The man born in
  // 990 is 10 months older and scores 1.974, so he drops out. The one born in 700 is 300 months
  // older and is refused before scoring matters.
  person* a = waiting(0, 964);  // 36 months older: the best score
  person* b = waiting(0, 990);  // worse
  person* c = waiting(0, 964);  // ties with a
  waiting(0, 700);              // too old for the bounds
  person* e = waiting(0, 964);
  Rng before = s.rng;
  create_working_mqueue(s, woman);
  EXPECT_EQ(steps_between(before, s.rng), 0) << "whole queue, no endogamy: nothing drawn";
  ASSERT_EQ(s.market.mq_count, 3);
  EXPECT_EQ(s.market.mq_w[0], a);
  EXPECT_EQ(s.market.mq_w[1], c);
  EXPECT_EQ(s.market.mq_w[2], e);
  (void)b;

  // The choice among three: position trunc((u - 1e-7) * 3).
  Rng replay = s.rng;
  // Subtracting 1e-7 keeps the index below 3 even if u is 1.0, and truncation toward zero still
  // gives 0 if u is 0. A draw of 0.5 gives 1.4999997, hence position 1.
  const double u = rrandom(replay);
  EXPECT_EQ(random_spouse2(s, woman), s.market.mq_w[static_cast<int>((u - 1e-7) * 3)]);
  EXPECT_EQ(s.rng.ceed, replay.ceed);
}

TEST_F(Market, OneAllowanceTestPerCandidate) {
  // With endogamy strictly between 0 and 1 every allowance test that reaches
  // the group rule draws one uniform.
  s.opt.endogamy = 0.5;
  person* woman = add_person(s, 1, 1, 1000);
  // Birthdates 964 down to 960 make the men 36 to 40 months older, all inside the age limit, so
  // each one tested gets as far as the endogamy draw.
  for (int i = 0; i < 5; ++i) waiting(0, 964 - i);
  struct Case {
    int sample_size;
    int min_draws;  // sample draws (at least one per slot) plus one test per candidate
    bool sampled;
  };
  // Size 0, or a size not below the five men waiting, means the whole queue: five tests and no
  // position draws. Size 3 needs at least three position draws and three tests; a repeated
  // position adds another draw, so that count is a minimum.
  for (const Case& c :
       {Case{0, 5, false}, Case{5, 5, false}, Case{9, 5, false}, Case{3, 6, true}}) {
    s.opt.marriage_sample_size = c.sample_size;
    Rng before = s.rng;
    create_working_mqueue(s, woman);
    const int steps = steps_between(before, s.rng);
    if (c.sampled) {
      EXPECT_GE(steps, c.min_draws) << c.sample_size;
    } else {
      EXPECT_EQ(steps, c.min_draws) << c.sample_size << ": the whole queue, in order";
    }
    // Gathering candidates leaves them in the working queue. The count is cleared by hand between
    // searches, which restores the empty state that marriage() leaves behind.
    s.market.mq_count = 0;
  }
}

TEST_F(Market, KinIsRefusedWhicheverScoreItHasAndWhereverItWaits) {
  // Only candidates that can still be chosen are kin-tested: candidate by
  // candidate under an endogamy rule, the best scores first without one. A
  // brother with the best score must still be refused wherever he waits, the
  // next best score wins when every best candidate is kin, and under the rule
  // every candidate still makes its endogamy draw.
  person* mom = add_person(s, 1, 1, 400);
  person* dad = add_person(s, 0, 1, 400);
  person* woman = add_person(s, 1, 1, 1000);
  link_child(woman, mom, dad);
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> queue;  // birthdate, brother
    std::vector<int> chosen;                  // positions in the queue
  };
  // Expected positions follow from the scores against a woman born in 1000: 964 gives 2.0, 990
  // gives 1.974 and 995 gives 1.969. In "brother alone best" the 2.0 is refused as kin, so
  // position 0 wins with 1.974. Equal scores remain together in queue order.
  const Case cases[] = {
      {"brother best, first", {{964, true}, {990, false}, {964, false}}, {2}},
      {"brother best, last", {{990, false}, {964, false}, {964, true}}, {1}},
      {"brother alone best", {{990, false}, {964, true}, {995, false}}, {0}},
      {"brothers alone best", {{990, false}, {964, true}, {995, false}, {964, true}}, {0}},
      {"worse stranger after the best", {{964, false}, {990, false}, {964, false}}, {0, 2}},
      {"ties after kin", {{964, true}, {990, false}, {990, false}}, {1, 2}},
      {"only a brother", {{964, true}}, {}},
      {"only brothers", {{964, true}, {990, true}}, {}},
      {"too old and a brother", {{700, false}, {964, true}}, {}},
  };
  for (double endogamy : {0.5, 0.0}) {  // 0.5: any draw below 0.5 accepts the same group
    s.opt.endogamy = endogamy;
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (endogamy > 0 ? ", endogamy" : "");
      // Empties the men's queue from its end before each case, so that positions in the new queue
      // match the indexes in the case table.
      queue_element& q = s.queues.marriage_queue[0];
      while (q.count > 0) queue_delete(s, q.persons[q.count - 1], kMarriageQueue);
      std::vector<person*> men;
      for (const auto& m : c.queue) {
        men.push_back(add_person(s, 0, 1, m.first));
        if (m.second) link_child(men.back(), mom, dad);
        install_in_order(s, men.back(), q, kMarriageQueue);
      }
      // A seed whose draws all accept: every candidate reaches the kin test.
      bool all_accept = false;
      // Tries seeds until one gives a draw of at most 0.5 for each man. The seed is stored on
      // every pass, so the simulation keeps the one that ended the loop. Without this, a man could
      // be turned away by the endogamy rule and the kin test would prove nothing.
      for (int32_t seed = 1; !all_accept; ++seed) {
        Rng probe{seed};
        all_accept = true;
        for (size_t i = 0; i < men.size(); ++i) all_accept = all_accept && rrandom(probe) <= 0.5;
        s.rng.ceed = seed;
      }
      const Rng before = s.rng;
      create_working_mqueue(s, woman);
      // One endogamy draw per candidate within the age bounds (120 months from hers).
      int draws = 0;
      // The age limit is checked before the draw, so a man born before month 880 costs nothing. A
      // brother inside the limit does cost a draw, although he is refused.
      for (const auto& m : c.queue) draws += endogamy > 0 && m.first >= 1000 - 120 ? 1 : 0;
      EXPECT_EQ(steps_between(before, s.rng), draws) << name;
      ASSERT_EQ(s.market.mq_count, static_cast<int>(c.chosen.size())) << name;
      for (size_t i = 0; i < c.chosen.size(); ++i) {
        EXPECT_EQ(s.market.mq_w[i], men[c.chosen[i]]) << name << " " << i;
      }
      s.market.mq_count = 0;
    }
  }
}

TEST_F(Market, SampleDrawsDistinctPositionsInDrawOrder) {
  s.opt.marriage_sample_size = 3;
  person* woman = add_person(s, 1, 1, 1000);
  std::vector<person*> men;
  for (int i = 0; i < 6; ++i) men.push_back(waiting(0, 964));  // all tie
  for (int32_t seed : {3, 17, 4711, 99999}) {
    s.rng.ceed = seed;
    Rng replay = s.rng;
    std::vector<int> expected;
    // Sampling is without replacement: a position already taken is drawn again, and that draw
    // still counts. Since all six men tie, the working queue must list the whole sample in the
    // order drawn, not in queue order.
    while (expected.size() < 3) {
      int k = static_cast<int>(rrandom(replay) * 6);
      // Guards the upper end: a uniform of 1.0 would give position 6, one past the last man.
      if (k >= 6) k = 5;
      bool seen = false;
      for (int x : expected) seen = seen || x == k;
      if (!seen) expected.push_back(k);
    }
    create_working_mqueue(s, woman);
    ASSERT_EQ(s.market.mq_count, 3) << seed;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.market.mq_w[i], s.queues.marriage_queue[0].persons[expected[i]]) << seed;
    }
    EXPECT_EQ(s.rng.ceed, replay.ceed) << seed;
    s.market.mq_count = 0;
  }
}

// The search candidate by candidate: positions drawn from the stream (or the
// whole queue in order), each allowed candidate scored against the best so
// far, ties kept in order.
std::vector<person*> plain_search(Sim& s, const person* p, Rng& rng) {
  const queue_element& pool = s.queues.marriage_queue[1 - p->sex];
  const int n = pool.count;
  const int size = s.opt.marriage_sample_size;
  std::vector<int> order;
  // Sampling applies only to a size from 1 to n - 1. With 30 waiting, 29 is sampled, while 0, 30
  // and 100 walk the whole queue and leave the stream untouched.
  if (size >= 1 && size < n) {
    std::vector<bool> seen(n, false);
    while (static_cast<int>(order.size()) < size) {
      int k = static_cast<int>(rrandom(rng) * n);
      if (k >= n) k = n - 1;
      if (!seen[k]) order.push_back(k);
      seen[k] = true;
    }
  } else {
    for (int k = 0; k < n; ++k) order.push_back(k);
  }
  std::vector<person*> best_list;
  double best = 0.0;
  for (int k : order) {
    person* c = pool.persons[k];
    if (marriage_allowable(s, p, c) != 1) continue;
    const double score = score3(s, p, c);
    // The empty test, not the starting 0.0, admits the first allowed candidate, whatever its
    // score. If that score is NaN, later comparisons with > and == both fail, so the first
    // candidate stays alone in the list; the search under test must match this as well.
    if (best_list.empty() || score > best) {
      best_list.assign(1, c);
      best = score;
    } else if (score == best) {
      best_list.push_back(c);
    }
  }
  return best_list;
}

TEST_F(Market, SearchMatchesTheCandidateByCandidateRule) {
  // Families of siblings (kin refuse each other), birthdates from a short list
  // (many ties), both sexes searching, samples smaller and larger than the
  // queue, and options that move the score table or make it unusable.
  struct Options {
    const char* name;
    double peak, slope_ratio;
    int agedif_min, agedif_max, min_age;
  };
  const Options options[] = {
      {"defaults", 36.0, 2.0, -120, 120, 15},
      {"same slope both sides: ties across the peak", 24.0, 1.0, -120, 120, 15},
      {"narrow ages, older fathers", 0.0, 3.0, -24, 60, 30},
      {"span beyond the table", 36.0, 2.0, -20000, 20000, 15},
      {"peak not a number", std::nan(""), 2.0, -120, 120, 15},
      {"slope not finite", 36.0, std::numeric_limits<double>::infinity(), -120, 120, 15},
  };
  // A separate generator builds the population, so the people are the same on each run and do not
  // depend on the seeds given to the searches.
  Rng world{77};
  std::vector<person*> mothers, fathers;
  for (int f = 0; f < 4; ++f) {
    mothers.push_back(add_person(s, 1, 1, 300));
    fathers.push_back(add_person(s, 0, 1, 300));
  }
  const int birthdates[] = {900, 930, 948, 960, 964, 970, 990, 1000, 1010, 1040};
  std::vector<person*> women, men;
  for (int i = 0; i < 60; ++i) {
    // Alternating the sex puts 30 people on each queue, the number around which the sample sizes
    // 29, 30 and 100 below are chosen.
    const int sex = i % 2;
    person* p = add_person(s, sex, 1, birthdates[static_cast<int>(rrandom(world) * 10)]);
    const int family = static_cast<int>(rrandom(world) * 6);  // 4 and 5: no parents
    if (family < 4) link_child(p, mothers[family], fathers[family]);
    install_in_order(s, p, s.queues.marriage_queue[sex], kMarriageQueue);
    (sex == 1 ? women : men).push_back(p);
  }
  for (const Options& o : options) {
    s.opt.marriage_peak_age = o.peak;
    s.opt.marriage_slope_ratio = o.slope_ratio;
    s.opt.marriage_agedif_min = o.agedif_min;
    s.opt.marriage_agedif_max = o.agedif_max;
    s.opt.random_father_min_age = o.min_age;
    for (int sample : {0, 7, 29, 30, 100}) {
      s.opt.marriage_sample_size = sample;
      for (person* searcher : {women[0], women[5], men[0], men[7]}) {
        for (int32_t seed : {1, 999, 123456}) {
          s.rng.ceed = seed;
          Rng replay{seed};
          const std::vector<person*> expected = plain_search(s, searcher, replay);
          create_working_mqueue(s, searcher);
          const std::vector<person*> got(s.market.mq_w.get(),
                                         s.market.mq_w.get() + s.market.mq_count);
          EXPECT_EQ(got, expected) << o.name << ", sample " << sample << ", searcher "
                                   << searcher->id << ", seed " << seed;
          // Comparing the stream as well as the list catches a shortcut that finds the right
          // people but consumes different draws, which would alter later random events.
          EXPECT_EQ(s.rng.ceed, replay.ceed) << o.name << ", sample " << sample;
          s.market.mq_count = 0;
        }
      }
    }
  }
}

TEST_F(Market, BuffersGrowByDoublingAndAreReused) {
  struct Case {
    int need;
    int capacity;
  };
  // The order of cases matters, as the buffer carries over between them: 17 doubles 16 to 32, 33
  // doubles it to 64, and the later request for 20 leaves 64 because the buffer never shrinks
  // here.
  for (const Case& c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{33, 64}, Case{20, 64}}) {
    grow_working_mqueue(s, c.need);
    EXPECT_EQ(s.market.mq_capacity, c.capacity) << c.need;
  }
  TempDir d;
  auto fresh = make_sim();
  grow_working_mqueue(*fresh, 100);
  EXPECT_EQ(fresh->market.mq_capacity, 128) << "from empty: 16 doubled up to the need";

  // A second search of the same size allocates nothing.
  s.opt.marriage_sample_size = 4;
  person* woman = add_person(s, 1, 1, 1000);
  for (int i = 0; i < 40; ++i) waiting(0, 964);
  create_working_mqueue(s, woman);
  const void* w = s.market.mq_w.get();
  const void* sample = s.market.mq_sample.get();
  s.market.mq_count = 0;
  create_working_mqueue(s, woman);
  EXPECT_EQ(s.market.mq_w.get(), w);
  EXPECT_EQ(s.market.mq_sample.get(), sample);
  EXPECT_EQ(s.market.mq_sample_capacity, 16);
}

TEST_F(Market, SearcherWhoFindsNoOneWaitsOnItsOwnQueue) {
  struct Case {
    const char* name;
    bool unacceptable_man;
  };
  for (const Case& c : {Case{"empty pool", false}, Case{"nobody acceptable", true}}) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    t.current_month = kMonth;
    base_rates(t, 1, flat_chain(t, kNever));
    if (c.unacceptable_man) {
      // Born in month 100, he is 900 months older than the woman and far outside the limit, so the
      // pool has someone in it but still yields no candidate.
      person* old = add_person(t, 0, 1, 100);
      install_in_order(t, old, t.queues.marriage_queue[0], kMarriageQueue);
      schedule_now(t, old);
    }
    person* woman = add_person(t, 1, 1, 1000);
    woman->next_event = ev_marriage;
    Rng before = t.rng;
    marriage(t, woman);
    // Her next event: death, birth; nothing for the choice.
    EXPECT_EQ(steps_between(before, t.rng), 2) << c.name;
    // State 2 marks a person waiting on a marriage queue. A failed search must also put her back
    // on the event queue, or she would have no further events.
    EXPECT_EQ(woman->mqueue_state, 2) << c.name;
    EXPECT_EQ(woman->mqueue_since, kMonth) << c.name;
    EXPECT_EQ(t.queues.marriage_queue[1].count, 1) << c.name;
    EXPECT_GE(woman->event_queue_index, 0) << c.name;
    EXPECT_EQ(woman->mstatus, ms_single) << c.name;
    EXPECT_EQ(t.crnt_month_events[ev_marriage], 0) << c.name;
    EXPECT_EQ(check_invariants(t), "") << c.name;
  }
}

TEST_F(Market, SearcherMarriesTheOnlyAcceptableCandidate) {
  person* man = waiting(0, 964);
  waiting(0, 100);  // too old
  person* woman = add_person(s, 1, 1, 1000);
  woman->next_event = ev_marriage;
  marriage(s, woman);
  EXPECT_EQ(woman->mstatus, ms_married);
  EXPECT_EQ(man->mstatus, ms_married);
  // Husband and wife must point to the same union record, not to two equal copies.
  EXPECT_EQ(woman->last_marriage, man->last_marriage);
  EXPECT_EQ(man->mqueue_state, 0);
  EXPECT_EQ(man->mqueue_since, 0);
  EXPECT_EQ(s.queues.marriage_queue[0].count, 1);
  // One wedding counts once, although two people change status; the man who was too old is still
  // waiting.
  EXPECT_EQ(s.crnt_month_events[ev_marriage], 1);
  EXPECT_EQ(s.market.mq_count, 0) << "the working queue is emptied";
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Market, CohabitingPersonMarriesThePartnerWithoutSearching) {
  person* other = waiting(0, 964);  // an eligible man who must not be chosen
  person* man = add_person(s, 0, 1, 950);
  person* woman = add_person(s, 1, 1, 1000);
  // The struct keyword is required here, because the function marriage hides the type of the same
  // name.
  struct marriage* cohab = add_union(s, man, woman, 1100, end_in_force, 0, ms_cohabiting);
  // The man is put on the event queue, but the woman is not: she plays the person whose event is
  // being carried out.
  schedule_now(s, man);
  Rng before = s.rng;
  marriage(s, woman);
  // Only the couple's next events: death and divorce for him; death, birth and divorce for her.
  EXPECT_EQ(steps_between(before, s.rng), 5);
  EXPECT_EQ(cohab->reason_end, end_cohab_to_marriage);
  EXPECT_EQ(man->mstatus, ms_married);
  EXPECT_EQ(woman->last_marriage->husband, man);
  EXPECT_EQ(other->mqueue_state, 2);
  // Marrying the cohabiting partner leaves this counter alone, unlike a wedding that comes out of
  // a search.
  EXPECT_EQ(s.crnt_month_events[ev_marriage], 0);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Market, MaleQueueMode) {
  s.opt.marriage_queues = 1;
  person* searcher = add_person(s, 0, 1, 964);
  EXPECT_EQ(stop_message(marriage, searcher), "wefa marriage ");
  schedule_now(s, searcher);

  // A woman who failed before searches again from the female queue; once
  // married she waits on no queue.
  person* woman = add_person(s, 1, 1, 1000);
  marriage(s, woman);
  ASSERT_EQ(woman->mqueue_state, 2);
  // Her failed search scheduled her next event. She is taken off the event queue before marriage()
  // runs again, but stays on the marriage queue, so the second search starts with her still
  // waiting there.
  queue_delete(s, woman, kEventQueue);
  person* man = waiting(0, 964);
  marriage(s, woman);
  EXPECT_EQ(woman->mstatus, ms_married);
  EXPECT_EQ(woman->mqueue_state, 0);
  EXPECT_EQ(man->mqueue_state, 0);
  EXPECT_EQ(check_invariants(s), "");
}

}  // namespace
}  // namespace tamrel

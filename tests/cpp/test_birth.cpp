/*
 * Runs birth() on small hand-built populations and checks the newborn's record: parents and
 * sibling links, sex, group, fertility multiplier, male queue entry and father. The fixture
 * supplies a simulation set to a fixed month and seed, and a mother who is deliberately left
 * unscheduled. Tests that compare several setups build a new simulation for each case, so that
 * counts and family links do not carry over. Where a random draw affects the expected value, a
 * copy of the generator is taken before the birth and advanced by the same draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/event_queue.h"
#include "events/birth.h"
#include "random/rng.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// Dates are month numbers: the mother, born in month 900, is 300 months or 25 years old at the
// birth.
constexpr int kMonth = 1200;

struct BirthWorld : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  // Members are initialised in declaration order, so sim must stay above the reference bound to
  // it.
  Sim& s = *sim;

  void SetUp() override { reset(s); }
  // Static and taking the simulation as an argument, so that tests with their own Sim per case
  // start from the same state as the fixture's.
  static void reset(Sim& t) {
    t.current_month = kMonth;
    t.rng.ceed = 31337;
    base_rates(t, 3, flat_chain(t, kNever));
  }
  // A mother taken out of the event queue, as month processing hands her over.
  person* mother(Sim& t, int group = 1) {
    person* m = add_person(t, 1, group, 900);
    // A known value, needed by the inheritance formula in DaughtersFertilityMultiplier.
    m->fmult = 1.7;
    return m;
  }
  person* scheduled_man(Sim& t, int group, int birthdate) {
    person* p = add_person(t, 0, group, birthdate);
    schedule_now(t, p);
    return p;
  }
};

TEST_F(BirthWorld, ChildRecordLinksAndCounters) {
  person* mom = mother(s);
  person* dad = scheduled_man(s, 1, 850);
  add_union(s, dad, mom, 1000);
  person* elder = add_person(s, 1, 1, 1100);
  // Linked before the birth, so the elder child is the last child of both parents and must become
  // the newborn's elder sibling on both sides.
  link_child(elder, mom, dad);
  schedule_now(s, elder);
  // Set apart from the number of records, which is three here, so that an id taken from the list's
  // size instead of this counter would show.
  s.pop.last_person_id = 41;

  birth(s, mom);
  person& child = s.pop.persons.back();
  EXPECT_EQ(child.id, 42);
  EXPECT_EQ(s.pop.last_person_id, 42);
  EXPECT_EQ(child.birthdate, kMonth);
  EXPECT_EQ(child.deathdate, 0);
  EXPECT_EQ(child.mstatus, ms_single);
  EXPECT_EQ(child.mother, mom);
  EXPECT_EQ(child.father, dad);
  EXPECT_EQ(child.elder_sib_mother, elder);
  EXPECT_EQ(child.elder_sib_father, elder);
  EXPECT_EQ(mom->last_child, &child);
  EXPECT_EQ(dad->last_child, &child);
  EXPECT_EQ(child.last_marriage, nullptr);
  EXPECT_EQ(child.tmult, 1.0);
  EXPECT_EQ(child.dmult, 1.0);
  EXPECT_GE(child.event_queue_index, 0);
  // She was outside the queue before the call, so birth() itself must have put her back.
  EXPECT_GE(mom->event_queue_index, 0);
  EXPECT_EQ(s.crnt_month_events[ev_birth], 1);
  // Mother, father, elder child and newborn. They are all in group 1, so the total in slot 0 and
  // the group's own count agree.
  EXPECT_EQ(s.pop.size_of_pop[0], 4);
  EXPECT_EQ(s.pop.size_of_pop[1], 4);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(BirthWorld, SexFollowsPropMales) {
  // At 0 and 1 the sex is certain whatever is drawn, so the seeds, small and very large, must not
  // change it.
  for (double prop : {0.0, 1.0}) {
    for (int32_t seed : {1, 2, 77, 2147483000}) {
      s.opt.prop_males = prop;
      s.rng.ceed = seed;
      birth(s, mother(s));
      EXPECT_EQ(s.pop.persons.back().sex, prop == 0.0 ? 1 : 0) << prop << " seed " << seed;
    }
  }
}

TEST_F(BirthWorld, FatherAndGroupRules) {
  enum Union { none, married, cohabiting, divorced };
  struct Case {
    const char* name;
    Union u;
    // Negative values select a rule by which the group is derived from the parents; the 3 in the
    // last case is the group itself.
    int rule;
    int child_sex;
    int expected_group;  // mother in group 1, her partner in group 2
    bool has_father;
  };
  const Case cases[] = {
      {"from_mother, married", married, -10, 1, 1, true},
      {"from_father, married", married, -11, 1, 2, true},
      {"from_father, cohabiting", cohabiting, -11, 0, 2, true},
      {"from_father, divorced: the mother's", divorced, -11, 0, 1, false},
      {"from_father, never partnered", none, -11, 1, 1, false},
      {"same sex, girl", married, -12, 1, 1, true},
      {"same sex, boy", married, -12, 0, 2, true},
      {"same sex, boy without father", divorced, -12, 0, 1, false},
      {"opposite sex, girl", married, -13, 1, 2, true},
      {"opposite sex, girl without father", divorced, -13, 1, 1, false},
      {"opposite sex, boy", married, -13, 0, 1, true},
      {"fixed group", divorced, 3, 0, 3, false},
  };
  for (const Case& c : cases) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    reset(t);
    t.opt.child_inherits_group = c.rule;
    // Forces the sex the case needs, since the same-sex and opposite-sex rules depend on it.
    t.opt.prop_males = c.child_sex == 1 ? 0.0 : 1.0;
    person* mom = mother(t, 1);
    person* partner = scheduled_man(t, 2, 800);
    if (c.u == married) add_union(t, partner, mom, 1000);
    if (c.u == cohabiting) add_union(t, partner, mom, 1000, end_in_force, 0, ms_cohabiting);
    if (c.u == divorced) {
      add_union(t, partner, mom, 1000, end_divorce, 1100);
      mom->mstatus = ms_divorced;
      partner->mstatus = ms_divorced;
    }
    birth(t, mom);
    const person& child = t.pop.persons.back();
    EXPECT_EQ(child.father, c.has_father ? partner : nullptr) << c.name;
    EXPECT_EQ(child.group, c.expected_group) << c.name;
    // The newborn comes on top of the parent already in that group: group 1 or 2 ends with 2
    // members, while group 3, which holds neither parent, ends with 1.
    const int parents_there = (c.expected_group == 1) + (c.expected_group == 2);  // mother, partner
    EXPECT_EQ(t.pop.size_of_pop[c.expected_group], parents_there + 1) << c.name;
    EXPECT_EQ(child.elder_sib_father, nullptr) << c.name;
    EXPECT_EQ(partner->last_child, c.has_father ? &child : nullptr) << c.name;
    EXPECT_EQ(check_invariants(t), "") << c.name;
  }
}

TEST_F(BirthWorld, DaughtersFertilityMultiplier) {
  struct Case {
    double alpha, betaT;
  };
  for (const Case& c :
       {Case{0.0, 1.0}, Case{1.0, 1.0}, Case{0.3, 1.0}, Case{0.0, 0.5}, Case{0.4, 1.8}}) {
    s.opt.alpha = c.alpha;
    s.opt.betaT = c.betaT;
    s.opt.prop_males = 0.0;
    person* mom = mother(s);
    // Copied before birth() advances the generator. The replay must draw in birth()'s order, sex
    // first and then the multiplier, or f would differ from the value used.
    Rng replay = s.rng;
    rrandom(replay);  // the sex
    const double f = fertmult(replay);
    birth(s, mom);
    const double got = s.pop.persons.back().fmult;
    // The daughter's own draw and her mother's 1.7 are mixed by alpha, then scaled by betaT on a
    // log scale around 2.5. With alpha 0.4, betaT 1.8 and a draw of 1.0, the mix is 0.6 + 0.68 =
    // 1.28 and the result about 0.749.
    const double expected =
        2.5 * std::exp(c.betaT * std::log(((1 - c.alpha) * f + c.alpha * 1.7) / 2.5));
    EXPECT_NEAR(got, expected, 1e-12) << c.alpha << " " << c.betaT;
    if (c.alpha == 0.0 && c.betaT == 1.0) {
      EXPECT_NEAR(got, f, 1e-12);
    }
    if (c.alpha == 1.0 && c.betaT == 1.0) {
      EXPECT_NEAR(got, 1.7, 1e-12) << "one uniform drawn all the same";
    }
  }
  s.opt.prop_males = 1.0;
  birth(s, mother(s));
  // A boy gets no fertility multiplier, even with the inheritance settings left over from the last
  // case.
  EXPECT_EQ(s.pop.persons.back().fmult, 0.0);
}

TEST_F(BirthWorld, NewbornBoyJoinsTheMaleQueueInMaleQueueMode) {
  s.opt.marriage_queues = 1;
  s.opt.prop_males = 1.0;
  birth(s, mother(s));
  const person& boy = s.pop.persons.back();
  EXPECT_EQ(boy.mqueue_state, 2);
  EXPECT_EQ(boy.mqueue_since, kMonth);
  s.opt.prop_males = 0.0;
  birth(s, mother(s));
  EXPECT_EQ(s.pop.persons.back().mqueue_state, 0);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(BirthWorld, RandomFatherTakesTheFirstOfTwoCandidatesInABucket) {
  s.opt.random_father = 1;
  for (int32_t seed : {5, 123, 99991, 1999999999}) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    reset(t);
    t.opt.random_father = 1;
    t.rng.ceed = seed;
    // Filed ahead of both men in the same month, so the search has to pass over a woman before it
    // reaches a candidate.
    person* woman_there = add_person(t, 1, 1, 950);
    file_event(t, woman_there, 1500, ev_death);
    person* first = add_person(t, 0, 1, 850);
    file_event(t, first, 1500, ev_death);
    // Same age as the first man, and filed after him.
    person* second = add_person(t, 0, 2, 850);
    file_event(t, second, 1500, ev_death);
    person* mom = mother(t);
    birth(t, mom);
    EXPECT_EQ(t.pop.persons.back().father, first) << seed;
    EXPECT_EQ(first->last_child, &t.pop.persons.back()) << seed;
  }
}

TEST_F(BirthWorld, RandomFatherSkipsOnlyMenTheAgeTestsRefuse) {
  // One bucket: a man 200 months older than the mother, a woman, a boy and a
  // man of her age. Of two candidates in a bucket the first is taken.
  struct Case {
    const char* name;
    int marriage_eval;
    int agedif_max;
    bool older_man_fathers;
  };
  const Case cases[] = {
      {"age difference beyond the bound", 1, 120, false},
      {"bound widened", 1, 300, true},
      {"scores by distribution: no bound", 2, 120, true},
  };
  for (const Case& c : cases) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    reset(t);
    t.opt.random_father = 1;
    t.opt.marriage_eval = c.marriage_eval;
    t.opt.marriage_agedif_max = c.agedif_max;
    person* older = add_person(t, 0, 1, 700);
    person* woman = add_person(t, 1, 1, 880);
    person* boy = add_person(t, 0, 1, 1100);
    person* fitting = add_person(t, 0, 1, 880);
    // The filing order matters: when the age test lets the older man through, he is met before the
    // fitting one and becomes the father.
    for (person* p : {older, woman, boy, fitting}) file_event(t, p, 1500, ev_death);
    birth(t, mother(t));
    EXPECT_EQ(t.pop.persons.back().father, c.older_man_fathers ? older : fitting) << c.name;
    EXPECT_EQ(check_invariants(t), "") << c.name;
  }
}

TEST_F(BirthWorld, RandomFatherSweepCostsOneDrawPerBucket) {
  s.opt.random_father = 1;
  // A daughter is needed because her multiplier is drawn after the search and so reveals how many
  // numbers the search used; a son's is 0.
  s.opt.prop_males = 0.0;
  s.opt.alpha = 0.0;
  // One month short of 15 years, so he is refused for his age.
  person* boy = add_person(s, 0, 1, kMonth - 179);  // 14 years 11 months
  file_event(s, boy, 1300, ev_death);
  person* mom = mother(s);
  person* brother = add_person(s, 0, 1, 880);  // refused as her brother
  person* gm = add_person(s, 1, 1, 500);
  // The shared mother is what makes the two siblings; neither has a recorded father.
  link_child(mom, gm);
  link_child(brother, gm);
  file_event(s, brother, 1400, ev_death);
  file_event(s, gm, 1400, ev_death);

  Rng replay = s.rng;
  rrandom(replay);  // the sex
  birth(s, mom);
  const person& child = s.pop.persons.back();
  EXPECT_EQ(child.father, nullptr);
  // The start bucket and one draw for each of the 2400 buckets come before the
  // daughter's multiplier; the replay then lands on the same state only if
  // the sweep drew exactly that many.
  for (int i = 0; i < 2401; ++i) irandom(replay);
  const double f = fertmult(replay);
  // With alpha at 0 the mother's multiplier has no weight, so the value depends on the replayed
  // draw alone.
  EXPECT_NEAR(child.fmult, 2.5 * std::exp(std::log(f / 2.5)), 1e-12);
  EXPECT_NE(take_log(s).find("month:1200 child:" + std::to_string(child.id) +
                             " No qualified father found in 2 attempts\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tamrel

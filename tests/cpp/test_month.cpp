/*
 * Drives process_month over small hand-built populations, then over whole runs of several
 * segments, and compares the persons, queues and counters it leaves. A test files persons in
 * event_queue under a month, process_month empties that month's bucket, and check_invariants
 * answers with an empty string when the records agree. The caller owns the clock: it sets
 * current_month, advances it between months and zeroes crnt_month_events before a month it wants
 * to add up. A segment needs its steps in order, first initialize_segment_vars, then the rates,
 * then new_events_for_all, because the reset drops both rates and queued events.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/event_queue.h"
#include "events/agedif_targets.h"
#include "month/month.h"
#include "population/id_index.h"
#include "population/kin_chains.h"
#include "population/popfiles.h"
#include "ratefile/loader.h"
#include "rates/bint_adjust.h"
#include "rates/gap_filling.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// The debug test expects month 1201 in slot 1201, so it lies below MAXUMONTHS and the tests may
// index event_queue[kMonth] without the remainder that run_two_segments takes.
constexpr int kMonth = 1201;

// Members are built in order and destroyed in reverse, so the directory outlives the Sim and s
// binds to a Sim that already exists.
struct MonthWorld : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  Sim& s = *sim;

  void SetUp() override {
    s.current_month = kMonth;
    s.rng.ceed = 8080;
    base_rates(s, 2, flat_chain(s, kNever));
  }
};

// A bucket of n persons costs n - 1 draws: a choice is drawn while two or more remain, and the
// last person is taken without one. Five persons draw at sizes 5, 4, 3 and 2, which makes four.
// One draw too many would shift the random numbers of everything that follows.
TEST_F(MonthWorld, OneChoiceDrawPerPickFromABucketOfMoreThanOne) {
  struct Case {
    int persons;
    int draws;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{5, 4}}) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    t.current_month = kMonth;
    base_rates(t, 2, flat_chain(t, kNever));
    // Events no handler takes: null and a transit beyond the groups simulated.
    for (int i = 0; i < c.persons; ++i) {
      // Code 3 + k is a transit to group k, so 3 + 3 points at group 3 while the rates cover two.
      // Neither code leads to a new event, so the draws counted below come from the picks alone.
      file_event(t, add_person(t, i % 2, 1, 600), kMonth, i % 2 == 0 ? ev_null : 3 + 3);
    }
    Rng before = t.rng;
    EXPECT_EQ(process_month(t), 1);
    EXPECT_EQ(steps_between(before, t.rng), c.draws) << c.persons;
    EXPECT_EQ(t.queues.event_queue[kMonth].count, 0);
    for (const person& p : t.pop.persons) {
      EXPECT_EQ(p.event_queue_index, -1) << "left unscheduled";
      EXPECT_EQ(p.deathdate, 0);
    }
    EXPECT_EQ(check_invariants(t), "");
  }
}

TEST_F(MonthWorld, PersonRescheduledIntoTheCurrentMonthIsHandledInIt) {
  // A widower dies at once: his death falls in the month of his wife's.
  person* man = add_person(s, 0, 1, 500);
  person* woman = add_person(s, 1, 1, 520);
  add_union(s, man, woman, 900);
  // Only the widowed chain fires at once. His death in kMonth therefore shows that a new event
  // replaced the one filed for 1500 when his status changed.
  s.rates.rate_set[rate_index(1, ev_death, 0, ms_widowed)] = flat_chain(s, kNow);
  file_event(s, man, 1500, ev_death);
  file_event(s, woman, kMonth, ev_death);
  // The bucket starts with one person and receives the man while his wife's death is handled, so
  // the loop must look at the count again after each event. A count fixed beforehand would leave
  // him behind.
  process_month(s);
  EXPECT_EQ(woman->deathdate, kMonth);
  EXPECT_EQ(man->mstatus, ms_widowed);
  EXPECT_EQ(man->deathdate, kMonth);
  EXPECT_EQ(s.crnt_month_events[ev_death], 2);
  EXPECT_EQ(s.pop.size_of_pop[0], 0);
  EXPECT_EQ(check_invariants(s), "");
}

// With the option on, an unpartnered mother is matched from the men's queue before the birth is
// recorded, so the child gets the new husband as father. A mother in a union skips the market.
// With the option off, a single mother's child has a null father.
TEST_F(MonthWorld, MarriageBeforeChildbirth) {
  struct Case {
    const char* name;
    int option;
    bool married_before;
    bool expect_new_union;
  };
  const Case cases[] = {
      {"single mother goes through the market first", 1, false, true},
      {"married mother only gives birth", 1, true, false},
      {"without the option nobody is paired", 0, false, false},
  };
  for (const Case& c : cases) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    t.current_month = kMonth;
    base_rates(t, 1, flat_chain(t, kNever));
    t.opt.option_marriage_after_childbirth = c.option;
    person* suitor = add_person(t, 0, 1, 900);
    install_in_order(t, suitor, t.queues.marriage_queue[0], kMarriageQueue);
    file_event(t, suitor, 1600, ev_death);
    person* mother = add_person(t, 1, 1, 940);
    person* husband = nullptr;
    if (c.married_before) {
      husband = add_person(t, 0, 1, 900);
      add_union(t, husband, mother, 1100);
      file_event(t, husband, 1600, ev_death);
    }
    file_event(t, mother, kMonth, ev_birth);
    const size_t unions = t.pop.marriages.size();

    process_month(t);
    // The newborn is appended at the end of persons. Pointers taken before the call are used after
    // it, so persons must keep its elements in place when it grows.
    const person& child = t.pop.persons.back();
    EXPECT_EQ(child.mother, mother) << c.name;
    EXPECT_EQ(t.crnt_month_events[ev_birth], 1) << c.name;
    EXPECT_EQ(t.pop.marriages.size(), unions + (c.expect_new_union ? 1 : 0)) << c.name;
    EXPECT_EQ(t.crnt_month_events[ev_marriage], c.expect_new_union ? 1 : 0) << c.name;
    person* expected_father = c.expect_new_union ? suitor : husband;
    EXPECT_EQ(child.father, expected_father) << c.name;
    EXPECT_EQ(suitor->mqueue_state, c.expect_new_union ? 0 : 2) << c.name;
    EXPECT_GE(mother->event_queue_index, 0) << c.name;
    EXPECT_EQ(check_invariants(t), "") << c.name;
  }
}

TEST_F(MonthWorld, DebugLinesOnlyWhenDebugIsOn) {
  person* p = add_person(s, 1, 1, 600);
  file_event(s, p, kMonth, ev_death);
  person* q = add_person(s, 0, 1, 600);
  file_event(s, q, kMonth + 1, ev_death);
  // The level is set without a Sim, so it outlasts this test's own. Restoring it before the second
  // call makes month 1202 the quiet one and leaves the level as other tests expect it.
  const int saved = tamrel_file_log_level();
  tamrel_set_file_log_level(10);
  process_month(s);
  ++s.current_month;
  tamrel_set_file_log_level(saved);
  process_month(s);
  const std::string log = take_log(s);
  for (const char* line :
       {"DBG process_month start month=1201 slot=1201 queue_num=1\n",
        "DBG process_month person id=1 sex=1 group=1 mstatus=1 next_event=3\n",
        "DBG before queue_delete person=1 event_queue_index=0 pointer_type=2\n",
        "DBG after queue_delete person=1 next_event=3 event_queue_index=-1 "
        "pointer_type=0\n",
        "DBG dispatch death person=1 month=1201\n", "DBG return death person=1 month=1201\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(log.find("DBG process_month pick month=1201 slot=1201 nth=0 queue_num=1 person_ptr="),
            std::string::npos);
  EXPECT_EQ(log.find("month=1202"), std::string::npos) << "nothing formatted with debug off";
  EXPECT_EQ(q->deathdate, kMonth + 1);
}

// The index moves once per call even with nobody in the bucket, and max_e_index is itself a valid
// value: with a maximum of 2 it goes from 1 to 2, then back to 0.
TEST_F(MonthWorld, LeeCarterErrorIndexAdvancesEveryMonth) {
  s.lc.random_epsilon = 1;
  s.lc.max_e_index = 2;
  s.lc.epsilon = 1;
  process_month(s);
  EXPECT_EQ(s.lc.epsilon, 2);
  ++s.current_month;
  process_month(s);
  EXPECT_EQ(s.lc.epsilon, 0);
}

TEST_F(MonthWorld, NewEventsForAllWithMaleQueue) {
  s.opt.marriage_queues = 1;
  person* single_man = add_person(s, 0, 1, 900);
  person* widower = add_person(s, 0, 1, 500, ms_widowed);
  person* divorced_man = add_person(s, 0, 2, 600, ms_divorced);
  person* husband = add_person(s, 0, 1, 700);
  person* wife = add_person(s, 1, 1, 720);
  add_union(s, husband, wife, 1000);
  person* single_woman = add_person(s, 1, 2, 900);
  person* dead = add_person(s, 0, 1, 300);
  // add_person counted him as living, so the totals are corrected by hand: slot 0 of size_of_pop
  // is the whole population, slot 1 his group.
  dead->deathdate = 1000;
  --s.pop.size_of_pop[0];
  --s.pop.size_of_pop[1];

  new_events_for_all(s);
  for (person* p : {single_man, widower, divorced_man}) {
    EXPECT_EQ(p->mqueue_state, 2) << p->id;
    EXPECT_EQ(p->mqueue_since, kMonth) << p->id;
  }
  for (person* p : {husband, wife, single_woman, dead}) EXPECT_EQ(p->mqueue_state, 0) << p->id;
  EXPECT_EQ(dead->next_event, ev_dead);
  EXPECT_EQ(dead->event_queue_index, -1);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(MonthWorld, SegmentResetEmptiesQueuesAndClearsSegmentOptions) {
  for (int i = 0; i < 40; ++i) add_person(s, i % 2, 1 + i % 2, 600 + i);
  s.opt.marriage_queues = 1;
  new_events_for_all(s);
  person* woman = &s.pop.persons[1];
  // With one marriage queue new_events_for_all puts no woman in a queue. One is placed by hand, or
  // the check on marriage_queue[1] would pass on a queue that had been empty all along.
  install_in_order(s, woman, s.queues.marriage_queue[1], kMarriageQueue);
  ASSERT_GT(s.queues.marriage_queue[0].count, 0);
  s.opt.write_output = 1;
  s.opt.take_census = 1;
  s.opt.duration_of_segment = 600;
  s.opt.hhmigration = 1;
  s.lc.use_lc_rates = 1;
  s.lc.random_epsilon = 1;
  s.lc.fixed_epsilon = 1;
  s.reader.read_ax_or_bx = 1;
  s.rates.birth_target[3] = 50;

  initialize_segment_vars(s);
  for (const queue_element& b : s.queues.event_queue) ASSERT_EQ(b.count, 0);
  EXPECT_EQ(s.queues.marriage_queue[0].count, 0);
  EXPECT_EQ(s.queues.marriage_queue[1].count, 0);
  for (const person& p : s.pop.persons) {
    EXPECT_EQ(p.event_queue_index, -1);
    EXPECT_EQ(p.event_bucket, nullptr);
    EXPECT_EQ(p.mqueue_index, -1);
    EXPECT_EQ(p.mqueue_state, 0);
  }
  // With no groups and null rate pointers there is nothing to draw events from, which is why the
  // runs below build or load rates again before new_events_for_all.
  EXPECT_EQ(s.rates.numgroups, 0);
  EXPECT_EQ(s.rates.rate_set[rate_index(1, ev_death, 0, ms_single)], nullptr);
  EXPECT_EQ(s.rates.birth_target[3], -1);
  EXPECT_EQ(s.opt.write_output, 0);
  EXPECT_EQ(s.opt.take_census, 0);
  EXPECT_EQ(s.opt.duration_of_segment, 0);
  EXPECT_EQ(s.opt.hhmigration, 0);
  EXPECT_EQ(s.lc.use_lc_rates, 0);
  EXPECT_EQ(s.lc.random_epsilon, 0);
  EXPECT_EQ(s.lc.fixed_epsilon, 0);
  EXPECT_EQ(s.reader.read_ax_or_bx, -1);
  EXPECT_EQ(s.opt.marriage_queues, 1) << "other options survive";
}

// ---------------------------------------------------------------------------
// Whole runs of a small population, checked after every month.

struct RunConfig {
  // The configurations below fill these fields by position, so a new field belongs at the end;
  // inserted between others it would silently shift the values after it.
  const char* name;
  int marriage_queues = 2;
  int marriage_eval = 1;
  int sample_size = 1000;
  int marriage_after_childbirth = 0;
  int random_father = 0;
  int hhmigration = 0;
  double endogamy = 0.0;
  int child_group = -10;
};

// Rates of a two-group population with every kind of event.
void build_rates(Sim& s, const RunConfig& c) {
  s.rates.numgroups = 2;
  // Each pair is an upper age in months and the rate up to that age. A larger size brings the
  // event sooner and 0.0 rules it out, so the fertile chain allows births from 180 months, age 15,
  // to 540 months, age 45. The last pair reaches 2400 to cover the highest ages.
  age_block* death =
      chain(s, {{12, -0.003}, {600, -0.0004}, {900, -0.002}, {1100, -0.01}, {2400, -0.1}});
  age_block* zero = flat_chain(s, kNever);
  age_block* fertile = chain(s, {{180, 0.0}, {540, -0.02}, {2400, 0.0}});
  age_block* fertile_unpartnered = chain(s, {{180, 0.0}, {540, -0.003}, {2400, 0.0}});
  age_block* marrying = chain(s, {{180, 0.0}, {600, -0.03}, {2400, -0.003}});
  age_block* cohab_to_marriage = flat_chain(s, -0.01);
  age_block* moving = flat_chain(s, -0.001);
  for (int g = 1; g <= 2; ++g) {
    for (int sex = 0; sex < 2; ++sex) {
      set_rate_all_mstatus(s, g, ev_death, sex, death);
      s.rates.rate_set[rate_index(g, ev_divorce, sex, ms_married)] = flat_chain(s, -0.002);
      s.rates.rate_set[rate_index(g, ev_divorce, sex, ms_cohabiting)] = flat_chain(s, -0.01);
      // With one marriage queue the men wait and the women search. Men get no marriage rates then,
      // because a male marriage event in that mode stops the run.
      const bool searches = sex == 1 || c.marriage_queues == 2;
      if (searches) {
        for (int m : {ms_single, ms_divorced, ms_widowed}) {
          s.rates.rate_set[rate_index(g, ev_marriage, sex, m)] = marrying;
        }
        s.rates.rate_set[rate_index(g, ev_marriage, sex, ms_cohabiting)] = cohab_to_marriage;
      }
      // For g = 1 the code is 3 + 2, a transit to group 2; for g = 2 it is 3 + 1, to group 1.
      set_rate_all_mstatus(s, g, 3 + (3 - g), sex, moving);  // to the other group
    }
    for (int m = 0; m < kMstatus; ++m) {
      for (int par = 0; par < kParities; ++par) {
        age_block* b = zero;
        if (m == ms_married || m == ms_cohabiting) b = fertile;
        if (m >= ms_single && m <= ms_widowed) b = fertile_unpartnered;
        s.rates.birth_rate_set[birth_index(g, m, par)] = b;
      }
    }
    age_table* row = s.rates.new_row();
    row->upper_age = 2400;
    row->prob = g == 1 ? 0.4 : 0.1;
    s.rates.cohab_probs[gs_index(g, 1)] = row;
  }
  // Set here and not with the other options in run_two_segments, because initialize_segment_vars
  // puts it back to 0 at the start of each segment.
  s.opt.hhmigration = c.hhmigration;
}

void build_population(Sim& s) {
  // 80 persons aged 0 to 60 years; the adults of consecutive pairs married.
  for (int i = 0; i < 80; ++i) {
    const int age = (i * 9) % 720;
    add_person(s, i % 2, 1 + (i / 2) % 2, kMonth - 1 - age);
  }
  for (int i = 0; i + 1 < 80; i += 8) {
    person* man = &s.pop.persons[i];
    person* woman = &s.pop.persons[i + 1];
    // The first pair to pass is i = 32, aged 288 and 297 months; i = 24 with 216 and 225 is too
    // young. That leaves six unions, at 32, 40 and so on to 72, married and cohabiting in turn.
    if (kMonth - man->birthdate > 240 && kMonth - woman->birthdate > 240) {
      add_union(s, man, woman, kMonth - 12, end_in_force, 0,
                i % 16 == 0 ? ms_married : ms_cohabiting);
    }
  }
}

struct RunTotals {
  std::array<int64_t, 64> events{};
  std::string fingerprint;
};

// Options that survive the segment reset are set once, and the population is built once; rates and
// events are renewed per segment while current_month runs on. On the first broken record it
// returns early, with the fingerprint still empty, so that one fault is not reported again for
// each later month.
RunTotals run_two_segments(Sim& s, const RunConfig& c, int32_t seed, int months) {
  RunTotals totals;
  s.rng.ceed = seed;
  s.current_month = kMonth;
  s.opt.marriage_queues = c.marriage_queues;
  s.opt.marriage_eval = c.marriage_eval;
  s.opt.marriage_sample_size = c.sample_size;
  s.opt.option_marriage_after_childbirth = c.marriage_after_childbirth;
  s.opt.random_father = c.random_father;
  s.opt.endogamy = c.endogamy;
  s.opt.child_inherits_group = c.child_group;
  // The targets are computed from the means and deviations, so these have to be filled first.
  if (c.marriage_eval == 2) {
    for (int g = 0; g < MAXGROUPS; ++g) {
      s.opt.agedif_marriage_mean[g] = 3.0f;
      s.opt.agedif_marriage_sd[g] = 4.0f;
    }
    initialize_marriage_targets(s);
  }
  build_population(s);
  s.pop.kin_chains_complete = kin_chains_complete(s.pop);
  EXPECT_TRUE(s.pop.kin_chains_complete) << c.name << ": births and unions must keep them so";
  for (int segment = 0; segment < 2; ++segment) {
    initialize_segment_vars(s);
    build_rates(s, c);
    new_events_for_all(s);
    std::string problems = check_invariants(s);
    EXPECT_EQ(problems, "") << c.name << " at the start of segment " << segment;
    if (!problems.empty()) return totals;
    for (int m = 0; m < months; ++m) {
      s.crnt_month_events.fill(0);
      process_month(s);
      // The slot is reused every MAXUMONTHS months, so a person left behind would come up again in
      // a wrong month.
      EXPECT_EQ(s.queues.event_queue[s.current_month % MAXUMONTHS].count, 0);
      problems = check_invariants(s);
      EXPECT_EQ(problems, "") << c.name << " after month " << s.current_month;
      if (!problems.empty()) return totals;
      for (int e = 0; e < 64; ++e) totals.events[e] += s.crnt_month_events[e];
      ++s.current_month;
    }
  }
  for (const person& p : s.pop.persons) {
    totals.fingerprint += std::to_string(p.id) + ":" + std::to_string(p.group) + ":" +
                          std::to_string(p.deathdate) + ":" + std::to_string(p.mstatus) + ";";
  }
  return totals;
}

TEST(MonthRun, EveryMonthKeepsTheRecordsConsistent) {
  const RunConfig configs[] = {
      {"defaults"},
      {"male queue, marriage before birth, random fathers", 1, 1, 1000, 1, 1, 0, 0.0, -10},
      {"household migration, endogamy, small samples", 2, 1, 3, 0, 1, 1, 0.6, -11},
      {"distribution scoring, mixed-group preference", 2, 2, 1000, 1, 0, 1, -0.7, -13},
  };
  for (const RunConfig& c : configs) {
    TempDir dir;
    auto sim = make_sim();
    Sim& s = *sim;
    const int initial = 80;
    RunTotals t = run_two_segments(s, c, 20240601, 300);
    // The checks inside run_two_segments do not end the test, and after a failure its totals may
    // be partial, so the sums below would mislead.
    if (::testing::Test::HasFailure()) return;
    // The run must exercise every handler for the checks to mean anything.
    EXPECT_GT(t.events[ev_birth], 0) << c.name;
    EXPECT_GT(t.events[ev_death], 0) << c.name;
    EXPECT_GT(t.events[ev_marriage], 0) << c.name;
    EXPECT_GT(t.events[ev_divorce], 0) << c.name;
    EXPECT_GT(t.events[3 + 1] + t.events[3 + 2], 0) << c.name;
    // Births are the sole source of new persons, and the dead stay in the list with a nonzero
    // deathdate, which is what the death count relies on.
    EXPECT_EQ(static_cast<int64_t>(s.pop.persons.size()), initial + t.events[ev_birth]) << c.name;
    int dead = 0;
    for (const person& p : s.pop.persons) dead += p.deathdate != 0;
    EXPECT_EQ(dead, t.events[ev_death]) << c.name;
    EXPECT_EQ(s.pop.size_of_pop[0], static_cast<int>(s.pop.persons.size()) - dead) << c.name;
  }
}

TEST(MonthRun, SameSeedSameRun) {
  RunConfig c{"household migration with random fathers", 2, 1, 5, 0, 1, 1, 0.3, -12};
  std::string first;
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    auto sim = make_sim();
    RunTotals t = run_two_segments(*sim, c, 777, 120);
    if (i == 0)
      first = t.fingerprint;
    else
      EXPECT_EQ(t.fingerprint, first);
  }
  // Two runs that both broke off early would return empty fingerprints and compare equal; this
  // check rules that out.
  EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

using namespace tamrel::testing;

// The bundled example run month by month the way the driver runs it, with
// the records checked after every month of both segments.
TEST(BundledExample, EveryMonthKeepsTheRecordsConsistent) {
  TempDir dir;
  const std::string data = std::string(TAMREL_SOURCE_DIR) + "/inst/extdata/";
  for (const char* name : {"example.sup", "example.opop", "example.omar"}) {
    write_file(name, read_file(data + name));
  }
  auto sim = make_sim();
  Sim& s = *sim;
  s.rng.ceed = 1;
  s.current_segment = 1;
  s.rate_file_name = "example.sup";
  initialize_segment_vars(s);
  ASSERT_NE(load(s, s.rate_file_name), -1);
  adjust_birth_for_bint(s);
  {
    FilePtr pop = open_file(s.files.pop_file_name + ".opop", "r");
    FilePtr mar = open_file(s.files.mar_file_name + ".omar", "r");
    ASSERT_TRUE(pop && mar) << s.files.pop_file_name;
    read_initial_pop(s, pop.get());
    read_marlist(s, mar.get());
  }
  // Pointers are resolved once both persons and marriages are read, the kin chains are judged on
  // the resolved pointers, and the hash table is dropped last.
  fix_pop_pointers(s);
  s.pop.kin_chains_complete = kin_chains_complete(s.pop);
  ASSERT_TRUE(s.pop.kin_chains_complete) << "the example's chains";
  delete_hash_table(s);
  s.current_month = s.pop.last_event_date + 1;
  ASSERT_NE(fill_rate_gaps(s), -1);

  std::array<int64_t, 64> events{};
  while (s.current_segment <= s.opt.num_segments) {
    new_events_for_all(s);
    ASSERT_EQ(check_invariants(s), "") << "segment " << s.current_segment;
    // The last month is included: a segment of 600 months starting at 1201 stops at 1800. The
    // length is read again per segment, since the reset clears it and load supplies the next.
    const int stop = s.current_month + s.opt.duration_of_segment - 1;
    for (; s.current_month <= stop; ++s.current_month) {
      s.crnt_month_events.fill(0);
      process_month(s);
      const std::string problems = check_invariants(s);
      ASSERT_EQ(problems, "") << "month " << s.current_month;
      for (int e = 0; e < 64; ++e) events[e] += s.crnt_month_events[e];
    }
    // Leaves before the reset when no segment remains, so load is not asked for one beyond the
    // last and the final rates stay in place.
    if (++s.current_segment > s.opt.num_segments) break;
    initialize_segment_vars(s);
    ASSERT_NE(load(s, s.rate_file_name), -1);
    adjust_birth_for_bint(s);
    ASSERT_NE(fill_rate_gaps(s), -1);
  }
  EXPECT_GT(events[ev_birth], 0);
  EXPECT_GT(events[ev_death], 0);
  EXPECT_GT(events[ev_marriage], 0);
  EXPECT_GT(s.pop.size_of_pop[0], 0);
}

}  // namespace
}  // namespace tamrel

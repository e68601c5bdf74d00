/*
 * Checks how new_marriage() forms a union and how divorce() ends one: the kind of union, its
 * record, the partners' status and their places on the queues. Random choices are pinned down by
 * probabilities of 0 and 1, and by copying the generator before a call and counting the steps it
 * took. Tests that compare several setups build a fresh Sim per case where leftovers would disturb
 * the result. People who take no part in the call are put on the event queue by hand, so that
 * check_invariants() finds a consistent world.
 */
#include <gtest/gtest.h>

#include "engine/event_queue.h"
#include "events/unions.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

constexpr int kMonth = 1200;

struct UnionWorld : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  Sim& s = *sim;

  void SetUp() override {
    s.current_month = kMonth;
    s.rng.ceed = 777;
    base_rates(s, 2, flat_chain(s, kNever));
  }
  // Links the rows in the order given, so list them by rising upper age. An empty list returns
  // null.
  age_table* table(std::initializer_list<std::pair<int, double>> rows) {
    age_table* first = nullptr;
    age_table* prev = nullptr;
    for (const auto& [upper, prob] : rows) {
      age_table* r = s.rates.new_row();
      r->upper_age = upper;
      r->prob = prob;
      if (prev != nullptr) prev->next = r;
      if (first == nullptr) first = r;
      prev = r;
    }
    return first;
  }
  // Generator steps taken by new_marriage(a, b) for a fresh single couple.
  int steps_of_new_marriage(person* a, person* b) {
    // A copy, not a reference: the call advances s.rng, and the copy keeps the starting point for
    // the count.
    Rng before = s.rng;
    new_marriage(s, a, b);
    return steps_between(before, s.rng);
  }
};

TEST_F(UnionWorld, CohabitationTableDecidesTheKindOfUnion) {
  struct Case {
    const char* name;
    bool searcher_table;
    bool partner_table;
    double prob;
    int expected_status;
    int extra_draws;  // beyond the two partners' next events
  };
  // With probabilities of 0 and 1 the outcome does not depend on the seed. In the last case the
  // row says 1.0 but is attached to nobody, so the couple marries and no uniform is spent on the
  // choice.
  const Case cases[] = {
      {"probability 1 always cohabits", true, false, 1.0, ms_cohabiting, 1},
      {"probability 0 always marries", true, false, 0.0, ms_married, 1},
      {"no table of the searcher: the partner's", false, true, 1.0, ms_cohabiting, 1},
      {"no table at all: a marriage, nothing drawn", false, false, 1.0, ms_married, 0},
  };
  for (const Case& c : cases) {
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    t.current_month = kMonth;
    t.rng.ceed = 4242;
    base_rates(t, 2, flat_chain(t, kNever));
    person* man = add_person(t, 0, 1, 900);
    person* woman = add_person(t, 1, 2, 950);
    age_table* row = t.rates.new_row();
    // One row reaching 2400 months covers both partners, aged 300 and 250.
    row->upper_age = 2400;
    row->prob = c.prob;
    // The index is group and sex. The woman, group 2 and sex 1, is passed first to new_marriage
    // and so is the searcher; the man's slot is group 1, sex 0.
    if (c.searcher_table) t.rates.cohab_probs[gs_index(2, 1)] = row;
    if (c.partner_table) t.rates.cohab_probs[gs_index(1, 0)] = row;

    // The next events cost five uniforms: death and divorce for him, and birth for her.
    Rng before = t.rng;
    new_marriage(t, woman, man);
    EXPECT_EQ(steps_between(before, t.rng), 5 + c.extra_draws) << c.name;
    EXPECT_EQ(man->mstatus, c.expected_status) << c.name;
    EXPECT_EQ(woman->mstatus, c.expected_status) << c.name;
    EXPECT_EQ(check_invariants(t), "") << c.name;
  }
}

TEST_F(UnionWorld, PartnersTableIsReadAtThePartnersAge) {
  person* woman = add_person(s, 1, 1, 1000);  // 200 months old
  person* man = add_person(s, 0, 2, 700);     // 500 months old
  // The row that holds age 500 says cohabit; the row that holds 200 says marry.
  s.rates.cohab_probs[gs_index(2, 0)] = table({{300, 0.0}, {500, 1.0}, {2400, 0.0}});
  // The man is exactly 500 months old and the couple must cohabit, so a row includes its upper
  // age. If 500 fell to the next row, or her age of 200 were used, the probability would be 0.0
  // and they would marry.
  new_marriage(s, woman, man);
  EXPECT_EQ(woman->mstatus, ms_cohabiting);
}

TEST_F(UnionWorld, NewUnionRecordLinksBothPartnersAndNumbersFromTheLastUnion) {
  person* old_h = add_person(s, 0, 1, 100);
  person* old_w = add_person(s, 1, 1, 100);
  // This couple has no tie to the new partners; it is here so that the list of unions does not
  // begin with theirs.
  add_union(s, old_h, old_w, 300);
  s.pop.marriages.back().id = 500;
  schedule_now(s, old_h);
  schedule_now(s, old_w);

  person* man = add_person(s, 0, 1, 900);
  person* woman = add_person(s, 1, 1, 950);
  person* ex = add_person(s, 1, 1, 900);
  // The pointer is compared after new_marriage has appended another union, so s.pop.marriages must
  // not move its existing elements when it grows.
  marriage* former = add_union(s, man, ex, 1000, end_divorce, 1100);
  man->mstatus = ms_divorced;
  ex->mstatus = ms_divorced;
  // Only the two new partners get their events from new_marriage; the former wife has to be filed
  // here.
  schedule_now(s, ex);
  s.pop.marriages.back().id = 500;  // ids need not be in order; the last one counts

  new_marriage(s, man, woman);
  marriage& m = s.pop.marriages.back();
  EXPECT_EQ(m.id, 501);
  EXPECT_EQ(m.husband, man);
  EXPECT_EQ(m.wife, woman);
  EXPECT_EQ(m.start_date, kMonth);
  // An end date of 0 together with end_in_force marks a union that is still running.
  EXPECT_EQ(m.end_date, 0);
  EXPECT_EQ(m.reason_end, end_in_force);
  EXPECT_EQ(m.husband_prior, former);
  EXPECT_EQ(m.wife_prior, nullptr);
  EXPECT_EQ(man->last_marriage, &m);
  EXPECT_EQ(woman->last_marriage, &m);
  EXPECT_GE(man->event_queue_index, 0);
  EXPECT_GE(woman->event_queue_index, 0);
  EXPECT_EQ(s.crnt_month_events[ev_marriage], 0) << "the market counts unions, not new_marriage";
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(UnionWorld, FirstUnionOfAnEmptyListHasIdOne) {
  person* man = add_person(s, 0, 1, 900);
  person* woman = add_person(s, 1, 1, 950);
  // With no last union to count from, numbering starts at 1.
  new_marriage(s, woman, man);
  EXPECT_EQ(s.pop.marriages.back().id, 1);
}

TEST_F(UnionWorld, CohabitingCoupleMarriesWithoutADraw) {
  person* man = add_person(s, 0, 1, 900);
  person* woman = add_person(s, 1, 1, 950);
  marriage* cohab = add_union(s, man, woman, 1100, end_in_force, 0, ms_cohabiting);
  // A table that would make any drawn union a cohabitation.
  age_table* always = table({{2400, 1.0}});
  // The table is attached to both partners, so reading it for either one would show: the union
  // would be a cohabitation and the call would take six steps instead of five.
  s.rates.cohab_probs[gs_index(1, 0)] = always;
  s.rates.cohab_probs[gs_index(1, 1)] = always;

  EXPECT_EQ(steps_of_new_marriage(woman, man), 5) << "only the partners' next events";
  marriage& m = s.pop.marriages.back();
  // The cohabitation is closed in the month the marriage starts, and its record stays as the prior
  // union of both partners.
  EXPECT_EQ(cohab->end_date, kMonth);
  EXPECT_EQ(cohab->reason_end, end_cohab_to_marriage);
  EXPECT_EQ(m.id, cohab->id + 1);
  EXPECT_EQ(m.start_date, kMonth);
  EXPECT_EQ(m.husband_prior, cohab);
  EXPECT_EQ(m.wife_prior, cohab);
  EXPECT_EQ(man->mstatus, ms_married);
  EXPECT_EQ(woman->mstatus, ms_married);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(UnionWorld, AgeDifferenceObservationsUnderDistributionScoring) {
  s.opt.marriage_eval = 2;
  struct Case {
    int husband_birth, wife_birth, slot;
  };
  // The slots fit 200 plus the wife's birth month minus the husband's, in whole years cut towards
  // zero: 30 months give 202, -30 give 198 and 11 give 200. Rounding down instead would put -30 in
  // 197.
  for (const Case& c : {Case{600, 630, 202}, Case{630, 600, 198}, Case{600, 611, 200}}) {
    person* man = add_person(s, 0, 1, c.husband_birth);
    person* woman = add_person(s, 1, 2, c.wife_birth);
    // Each group has its own run of kAgeDiffSlots counters; the 2 is the wife's group. The count
    // is read before the call because the counters are shared by all three rounds.
    const int before = s.market.marriage_ageobs[2 * kAgeDiffSlots + c.slot];
    new_marriage(s, man, woman);
    EXPECT_EQ(s.market.marriage_ageobs[2 * kAgeDiffSlots + c.slot], before + 1) << c.slot;
  }
  EXPECT_EQ(s.market.marriage_tots[2], 3) << "counted in the wife's group";
  EXPECT_EQ(s.market.marriage_tots[1], 0);
}

TEST_F(UnionWorld, DivorceAndDissolution) {
  struct Case {
    const char* name;
    int kind;
    bool he_divorced_before;
    int reason, his_status, her_status;
  };
  // A divorce makes both partners divorced. When a cohabitation ends, each goes back to the status
  // their own past gives: he has an earlier divorce, she has no earlier marriage and is single
  // again.
  const Case cases[] = {
      {"married couple divorces", ms_married, false, end_divorce, ms_divorced, ms_divorced},
      {"married couple, his history does not matter", ms_married, true, end_divorce, ms_divorced,
       ms_divorced},
      {"cohabitation dissolved: he was divorced, she never married", ms_cohabiting, true,
       end_cohab_dissolved, ms_divorced, ms_single},
  };
  for (const Case& c : cases) {
    // The event can belong to either partner, and the outcome must be the same both ways.
    for (int by_woman = 0; by_woman < 2; ++by_woman) {
      TempDir d;
      auto fresh = make_sim();
      Sim& t = *fresh;
      t.current_month = kMonth;
      base_rates(t, 1, flat_chain(t, kNever));
      person* man = add_person(t, 0, 1, 600);
      person* woman = add_person(t, 1, 1, 650);
      if (c.he_divorced_before) {
        person* ex = add_person(t, 1, 1, 600);
        // Added before the current union, so that it is the earlier one in his history.
        add_union(t, man, ex, 800, end_divorce, 900);
        ex->mstatus = ms_divorced;
        schedule_now(t, ex);
      }
      marriage* m = add_union(t, man, woman, 1000, end_in_force, 0, c.kind);
      // The person whose event it is stays off the event queue while divorce() runs, and the
      // partner is still on it, so the two start from different states.
      person* p = by_woman ? woman : man;
      schedule_now(t, by_woman ? man : woman);  // the partner waits on the event queue
      divorce(t, p);
      const std::string label = std::string(c.name) + (by_woman ? " (her event)" : " (his event)");
      EXPECT_EQ(m->reason_end, c.reason) << label;
      EXPECT_EQ(m->end_date, kMonth) << label;
      EXPECT_EQ(man->mstatus, c.his_status) << label;
      EXPECT_EQ(woman->mstatus, c.her_status) << label;
      // One event per couple, not per person, and a dissolved cohabitation counts here too.
      EXPECT_EQ(t.crnt_month_events[ev_divorce], 1) << label;
      EXPECT_EQ(man->mqueue_state, 0) << label;
      EXPECT_EQ(check_invariants(t), "") << label;
    }
  }
}

TEST_F(UnionWorld, MaleQueueModePutsTheManBackAfterEveryBreakUp) {
  // With this setting the man has to wait for a partner again as soon as the union ends, from the
  // current month, while the woman is not put on the marriage queue.
  s.opt.marriage_queues = 1;
  for (int kind : {ms_married, ms_cohabiting}) {
    person* man = add_person(s, 0, 1, 600);
    person* woman = add_person(s, 1, 1, 650);
    add_union(s, man, woman, 1000, end_in_force, 0, kind);
    // The break-up is the woman's event here, so the man is requeued although divorce() is called
    // for his partner.
    schedule_now(s, man);
    divorce(s, woman);
    EXPECT_EQ(man->mqueue_state, 2) << kind;
    EXPECT_EQ(man->mqueue_since, kMonth) << kind;
    EXPECT_EQ(woman->mqueue_state, 0) << kind;
  }
  // Checked once at the end, with the couples of both rounds in the same Sim.
  EXPECT_EQ(check_invariants(s), "");
}

}  // namespace
}  // namespace tamrel

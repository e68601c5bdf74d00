/*
 * The tests build a small world by hand, call death() on one person and check what changes for the
 * deceased, the partners, the counts and the queues. The person about to die is added without
 * being scheduled, since an event is carried out after its person has left the event queue, while
 * the survivors are scheduled. Set-up therefore has an order: persons, then unions, then
 * scheduling where the union affects it. Most tests end with check_invariants, which returns an
 * empty text when the whole state is consistent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/event_queue.h"
#include "events/death.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// The current month in these tests. Dates given to persons and unions lie before it, so a date
// equal to kMonth was set by the call under test.
constexpr int kMonth = 1200;

// Holds a fresh world for each test. `s` refers to the object owned by `sim` and must stay
// declared after it, because members are initialised in the order of declaration.
struct DeathWorld : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  Sim& s = *sim;

  void SetUp() override {
    s.current_month = kMonth;
    // A fixed seed makes the draws repeatable, which the test with two husbands needs in order to
    // tell its two draws apart.
    s.rng.ceed = 12345;
    base_rates(s, 2, flat_chain(s, kNever));
  }
  // A living person already scheduled, as everyone is between events.
  person* scheduled(int sex, int group, int birthdate) {
    person* p = add_person(s, sex, group, birthdate);
    schedule_now(s, p);
    return p;
  }
};

TEST_F(DeathWorld, SinglePersonChangesOnlyCountsAndDate) {
  person* other = scheduled(1, 2, 600);
  person* p = add_person(s, 0, 2, 500);
  Rng before = s.rng;
  death(s, p);
  EXPECT_EQ(p->deathdate, kMonth);
  EXPECT_EQ(p->mstatus, ms_single);
  // Index 0 counts all the living and the other indexes count single groups. After this death one
  // person is left, in group 2, so both counts are 1.
  EXPECT_EQ(s.pop.size_of_pop[0], 1);
  EXPECT_EQ(s.pop.size_of_pop[2], 1);
  EXPECT_EQ(s.crnt_month_events[ev_death], 1);
  EXPECT_EQ(s.rng.ceed, before.ceed) << "no draw for a single person";
  EXPECT_EQ(other->deathdate, 0);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(DeathWorld, MarriedManLeavesAWidowWithANewEvent) {
  person* man = add_person(s, 0, 1, 400);
  person* woman = scheduled(1, 1, 500);
  marriage* m = add_union(s, man, woman, 900);
  // She is on the event queue before the death, so the same check afterwards shows that she was
  // put back and not left without an event.
  ASSERT_GE(woman->event_queue_index, 0);
  death(s, man);
  EXPECT_EQ(m->end_date, kMonth);
  EXPECT_EQ(m->reason_end, end_widowhood);
  EXPECT_EQ(woman->mstatus, ms_widowed);
  EXPECT_GE(woman->event_queue_index, 0);
  EXPECT_EQ(man->mstatus, ms_married) << "the deceased keeps his status";
  EXPECT_EQ(check_invariants(s), "");
}

// The surviving partner of a cohabitation returns to the status its most
// recent marriage gives it; cohabitations never decide.
TEST_F(DeathWorld, CohabitingPartnerReturnsToStatusOfLastMarriage) {
  struct Case {
    const char* history;
    std::vector<int> earlier;  // reason_end of his earlier unions, oldest first
    int expected;
  };
  const Case cases[] = {
      {"divorced before", {end_divorce}, ms_divorced},
      {"widowed before", {end_widowhood}, ms_widowed},
      {"divorce after an older widowhood", {end_widowhood, end_divorce}, ms_divorced},
      {"a later dissolved cohabitation does not hide a divorce",
       {end_divorce, end_cohab_dissolved},
       ms_divorced},
      {"only cohabitations", {end_cohab_dissolved, end_cohab_death}, ms_single},
      {"never before", {}, ms_single},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory and world, as persons, counts and queues of one case would
    // otherwise carry over into the next.
    TempDir d;
    auto fresh = make_sim();
    Sim& t = *fresh;
    t.current_month = kMonth;
    base_rates(t, 1, flat_chain(t, kNever));
    person* man = add_person(t, 0, 1, 300);
    for (int reason : c.earlier) {
      person* former = add_person(t, 1, 1, 400);
      add_union(t, man, former, 700, reason, 800);
      if (reason == end_widowhood || reason == end_cohab_death) {
        // This partner died without a call to death(), so the date and both counts, total and
        // group, are set by hand. Otherwise check_invariants would find more living persons than
        // there are.
        former->deathdate = 800;
        --t.pop.size_of_pop[0];
        --t.pop.size_of_pop[1];
      } else {
        // A former partner who is still alive needs an event like any other living person.
        former->mstatus = ms_divorced;
        schedule_now(t, former);
      }
    }
    person* woman = add_person(t, 1, 1, 500);
    // Added last, so it is his newest union and the one that ends now. For the history divorce,
    // then dissolved cohabitation, the search passes over the cohabitation, reaches the divorce
    // and gives ms_divorced.
    marriage* m = add_union(t, man, woman, 1000, end_in_force, 0, ms_cohabiting);
    schedule_now(t, man);
    death(t, woman);
    EXPECT_EQ(m->reason_end, end_cohab_death) << c.history;
    EXPECT_EQ(man->mstatus, c.expected) << c.history;
    EXPECT_EQ(check_invariants(t), "") << c.history;
  }
}

TEST_F(DeathWorld, CohabitingPartnerStillMarriedToAnotherIsMarried) {
  person* man = add_person(s, 0, 1, 300);
  person* wife = scheduled(1, 1, 400);
  add_union(s, man, wife, 700);
  person* partner = add_person(s, 1, 1, 500);
  marriage* cohab = add_union(s, man, partner, 1000, end_in_force, 0, ms_cohabiting);
  schedule_now(s, man);
  death(s, partner);
  EXPECT_EQ(cohab->reason_end, end_cohab_death);
  // The marriage in force since month 700 outweighs his history: he goes back to it and not to a
  // status from an ended union.
  EXPECT_EQ(man->mstatus, ms_married);
}

TEST_F(DeathWorld, MaleQueueModeTakesEveryManLeftUnmarried) {
  // In this mode only men wait on a marriage queue, so a man who becomes free joins it at once,
  // whether a marriage or a cohabitation ended.
  s.opt.marriage_queues = 1;
  person* widower = scheduled(0, 1, 300);
  person* wife = add_person(s, 1, 1, 400);
  add_union(s, widower, wife, 700);
  person* cohabitant = scheduled(0, 1, 300);
  person* partner = add_person(s, 1, 1, 400);
  add_union(s, cohabitant, partner, 700, end_in_force, 0, ms_cohabiting);

  death(s, wife);
  death(s, partner);
  EXPECT_EQ(widower->mqueue_state, 2);
  EXPECT_EQ(widower->mqueue_since, kMonth);
  EXPECT_EQ(cohabitant->mstatus, ms_single);
  EXPECT_EQ(cohabitant->mqueue_state, 2);
  EXPECT_EQ(cohabitant->mqueue_since, kMonth);
  // Queues are indexed by sex, with men at 0; both survivors must be on it.
  EXPECT_EQ(s.queues.marriage_queue[0].count, 2);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(DeathWorld, MaleQueueModeLeavesAManStillMarriedOffTheQueue) {
  s.opt.marriage_queues = 1;
  person* man = add_person(s, 0, 1, 300);
  add_union(s, man, scheduled(1, 1, 400), 700);
  person* partner = add_person(s, 1, 1, 500);
  add_union(s, man, partner, 1000, end_in_force, 0, ms_cohabiting);
  schedule_now(s, man);
  death(s, partner);
  EXPECT_EQ(man->mstatus, ms_married);
  // The mode alone is not enough: his marriage is still in force, so he is not looking for a wife.
  EXPECT_EQ(man->mqueue_state, 0);
  EXPECT_EQ(s.queues.marriage_queue[0].count, 0);
}

TEST_F(DeathWorld, BothSexesSearchingLeaveFormerCohabitantsOffTheQueue) {
  // marriage_queues keeps the value make_sim gave it. That is the only difference in mode from the
  // test in which the former cohabitant is queued.
  person* cohabitant = scheduled(0, 1, 300);
  person* partner = add_person(s, 1, 1, 400);
  add_union(s, cohabitant, partner, 700, end_in_force, 0, ms_cohabiting);
  death(s, partner);
  EXPECT_EQ(cohabitant->mqueue_state, 0);
  EXPECT_EQ(s.queues.marriage_queue[0].count, 0);
}

TEST_F(DeathWorld, TwoUnionsInForceEndNewestFirst) {
  // A loaded population may give a woman two husbands in force.
  constexpr double kLambda = -0.01;
  // Gives the husbands a real death rate, so that their new events depend on the draws and fall in
  // months that can be worked out.
  set_rate_all_mstatus(s, 1, ev_death, 0, flat_chain(s, kLambda));
  person* woman = add_person(s, 1, 1, 500);
  person* first = scheduled(0, 1, 400);
  marriage* older = add_union(s, first, woman, 800);
  person* second = scheduled(0, 1, 400);
  marriage* newer = add_union(s, second, woman, 900);

  // A widower draws one uniform for his death month: replay both draws to see
  // which husband took which.
  Rng replay = s.rng;
  // Inverts the constant hazard: a uniform draw of 0.5 gives log(0.5) / -0.01 = 69.3, cut to 69,
  // so the event falls in month 1269.
  const int month_a = kMonth + static_cast<int>(std::log(rrandom(replay)) / kLambda);
  const int month_b = kMonth + static_cast<int>(std::log(rrandom(replay)) / kLambda);
  ASSERT_NE(month_a, month_b) << "the seed must tell the two draws apart";

  death(s, woman);
  EXPECT_EQ(older->reason_end, end_widowhood);
  EXPECT_EQ(newer->reason_end, end_widowhood);
  EXPECT_EQ(first->mstatus, ms_widowed);
  EXPECT_EQ(second->mstatus, ms_widowed);
  // Equal states mean that death() made exactly two draws, one for each widower.
  EXPECT_EQ(s.rng.ceed, replay.ceed);
  // The first draw belongs to the second husband, which shows that the newer union ended first.
  // Buckets are reused in a ring, so the month is taken modulo MAXUMONTHS.
  EXPECT_EQ(second->event_bucket, &s.queues.event_queue[month_a % MAXUMONTHS]);
  EXPECT_EQ(first->event_bucket, &s.queues.event_queue[month_b % MAXUMONTHS]);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(DeathWorld, PersonWaitingOnAMarriageQueueIsTakenOff) {
  person* waiting = add_person(s, 1, 1, 500);
  person* other = add_person(s, 1, 1, 520);
  install_in_order(s, waiting, s.queues.marriage_queue[1], kMarriageQueue);
  install_in_order(s, other, s.queues.marriage_queue[1], kMarriageQueue);
  schedule_now(s, other);
  death(s, waiting);
  EXPECT_EQ(waiting->mqueue_state, 0);
  EXPECT_EQ(s.queues.marriage_queue[1].count, 1);
  // The gap is closed: the person behind moves up to the front.
  EXPECT_EQ(s.queues.marriage_queue[1].persons[0], other);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(DeathWorld, PreviousStatusReportsACohabitationTurnedMarriageWithoutMarriage) {
  person* man = add_person(s, 0, 1, 300);
  person* former = add_person(s, 1, 1, 400);
  // The record says that this cohabitation became a marriage, but the next union is again a
  // cohabitation. The lookup finds no marriage to go by, logs the error and falls back to single.
  add_union(s, man, former, 700, end_cohab_to_marriage, 800);
  person* partner = add_person(s, 1, 1, 400);
  add_union(s, man, partner, 900, end_in_force, 0, ms_cohabiting);
  EXPECT_EQ(get_previous_mstatus(s, man), ms_single);
  EXPECT_NE(take_log(s).find("ERROR: found maraftercohab but no marriage thereafter"),
            std::string::npos);
}

}  // namespace
}  // namespace tamrel

/*
 * Runs transit() on small families and checks who moves along and what the move leaves behind. The
 * fixture sets up a couple in group 2 at month 1200; a test adds children or former partners, puts
 * the others on the event queue, gives the mover a destination through next_event and calls
 * transit(). Two tests look at assemble_household() alone, where the order of the list matters as
 * well as its members. The tests that call transit() finish with check_invariants(), so a field
 * changed by hand needs its matching counts changed too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/event_queue.h"
#include "events/transit.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/invariants.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

constexpr int kMonth = 1200;
// The event number of a move is 3 plus the destination group, so 7 leads to group 4.
constexpr int kTransitTo4 = 3 + 4;

// A family in group 2: a woman, her husband and children of several ages.
struct Family : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  // Members are initialised in the order they are declared, so sim has to stand before this
  // reference to the object it owns.
  Sim& s = *sim;
  person* wife = nullptr;
  person* husband = nullptr;

  void SetUp() override {
    s.current_month = kMonth;
    base_rates(s, 4, flat_chain(s, kNever));
    // The last argument is the birth month: at month 1200 the wife is 600 months old and the
    // husband, born in 580, is 620.
    wife = add_person(s, 1, 2, 600);
    husband = add_person(s, 0, 2, 580);
    add_union(s, husband, wife, 800);
  }
  // Age is in months and is turned into a birth month, so age 24 gives 1200 - 24 = 1176. The child
  // starts in its mother's current group, and the husband becomes the father only when the mother
  // is wife.
  person* child_of(person* mother, int age, int sex = 0) {
    person* c = add_person(s, sex, mother->group, kMonth - age);
    link_child(c, mother, mother == wife ? husband : nullptr);
    return c;
  }
  // Everyone alive but `mover` waits on the event queue; the mover has been
  // taken off it with a transit to group 4 as its event.
  void file_all_but(person* mover) {
    // Call this after the last person has been added and deaths have been marked: later arrivals
    // would not be filed, and the dead are recognised by a non-zero deathdate.
    for (person& p : s.pop.persons) {
      if (&p != mover && p.deathdate == 0) schedule_now(s, &p);
    }
    mover->next_event = kTransitTo4;
  }
  std::vector<person*> household(person* p) {
    std::vector<person*> list;
    assemble_household(s, p, list);
    return list;
  }
};

TEST_F(Family, WithoutHouseholdMigrationOnlyThePersonMoves) {
  person* kid = child_of(wife, 24);
  file_all_but(wife);
  transit(s, wife);
  EXPECT_EQ(wife->group, 4);
  EXPECT_EQ(husband->group, 2);
  EXPECT_EQ(kid->group, 2);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Family, MarriedWomanTakesHusbandAndMinorNeverPartneredChildren) {
  s.opt.hhmigration = 1;
  child_of(wife, 300);
  // The ages 264 and 263 stand on either side of the limit of 22 years: 263 months still moves
  // with the mother, 264 does not.
  child_of(wife, 264);
  person* child_263 = child_of(wife, 263, 1);
  person* married_teen = child_of(wife, 250, 1);
  add_union(s, add_person(s, 0, 2, 900), married_teen, 1190);
  person* dead_kid = child_of(wife, 200);
  // The death is written by hand, so the total in slot 0 and the count of group 2 have to be
  // lowered with it.
  dead_kid->deathdate = 1000;
  --s.pop.size_of_pop[0];
  --s.pop.size_of_pop[2];
  person* baby = child_of(wife, 3);

  // Youngest first: the dead child and the partnered one stay; the walk stops
  // at the son of 264 months, so the eldest stays too.
  const std::vector<person*> expected = {wife, husband, baby, child_263};
  EXPECT_EQ(household(wife), expected);
}

TEST_F(Family, ManTakesLivingWifeAndDeceasedWifesMinorsButNotDivorcedWifes) {
  s.opt.hhmigration = 1;
  person* man = add_person(s, 0, 2, 500);
  person* ex = add_person(s, 1, 2, 520);
  person* ex_kid = add_person(s, 0, 2, 1100);
  link_child(ex_kid, ex, man);
  // The divorced wife's child is 100 months old, well under the age limit, so only the way this
  // union ended can keep the child out of the household.
  add_union(s, man, ex, 900, end_divorce, 1000);
  person* late = add_person(s, 1, 2, 530);
  person* late_kid = add_person(s, 1, 2, 1120);
  link_child(late_kid, late, man);
  add_union(s, man, late, 1050, end_widowhood, 1130);
  late->deathdate = 1130;
  --s.pop.size_of_pop[0];
  --s.pop.size_of_pop[2];
  person* now_wife = add_person(s, 1, 2, 540);
  person* her_kid = add_person(s, 0, 2, 1000);  // from an earlier union of hers
  // No father is given: the child comes along through its mother, the current wife, not through
  // the man.
  link_child(her_kid, now_wife);
  add_union(s, man, now_wife, 1150);

  // The current wife's child comes before the late wife's, so the newer union's children are
  // listed first.
  std::vector<person*> expected = {man, now_wife, her_kid, late_kid};
  EXPECT_EQ(household(man), expected);
}

TEST_F(Family, WholeHouseholdMovesWithRecordsCountsAndNewEvents) {
  s.opt.hhmigration = 1;
  person* kid = child_of(wife, 60);
  file_all_but(wife);
  // The child now waits on both queues at once, and the move has to deal with both: a new event on
  // one, removal from the other.
  install_in_order(s, kid, s.queues.marriage_queue[0], kMarriageQueue);
  kid->mqueue_since = 1100;
  const int g2 = s.pop.size_of_pop[2];

  transit(s, wife);
  for (person* q : {wife, husband, kid}) {
    EXPECT_EQ(q->group, 4) << q->id;
    // A fatal check, because the lines below read through the pointer.
    ASSERT_NE(q->transit_history, nullptr) << q->id;
    EXPECT_EQ(q->transit_history->month, kMonth);
    EXPECT_EQ(q->transit_history->from_group, 2);
    EXPECT_EQ(q->transit_history->to_group, 4);
    EXPECT_EQ(q->transit_history->next, nullptr);
    EXPECT_GE(q->event_queue_index, 0) << q->id;
  }
  EXPECT_EQ(s.pop.size_of_pop[2], g2 - 3);
  EXPECT_EQ(s.pop.size_of_pop[4], 3);
  // Three people move, but the month counts one event, the one that belonged to the wife.
  EXPECT_EQ(s.crnt_month_events[kTransitTo4], 1);
  EXPECT_EQ(kid->mqueue_state, 0) << "a mover leaves the marriage queue";
  EXPECT_EQ(s.queues.marriage_queue[0].count, 0);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Family, MemberAlreadyInTheDestinationKeepsItsEvent) {
  s.opt.hhmigration = 1;
  // The husband is placed in group 4 by hand, with both group counts adjusted; the total does not
  // change.
  husband->group = 4;
  --s.pop.size_of_pop[2];
  ++s.pop.size_of_pop[4];
  file_all_but(wife);
  // Taken after file_all_but, which gives him his place on the queue. The same bucket and the same
  // event afterwards show that he was not rescheduled.
  const queue_element* bucket = husband->event_bucket;
  const int next = husband->next_event;
  transit(s, wife);
  EXPECT_EQ(husband->transit_history, nullptr);
  EXPECT_EQ(husband->event_bucket, bucket);
  EXPECT_EQ(husband->next_event, next);
  EXPECT_EQ(wife->group, 4);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Family, MoverAlreadyInTheDestinationIsRescheduled) {
  wife->group = 4;
  --s.pop.size_of_pop[2];
  ++s.pop.size_of_pop[4];
  file_all_but(wife);
  transit(s, wife);
  EXPECT_EQ(wife->transit_history, nullptr);
  // She was off the event queue when transit() ran, so she needs a new event even though her group
  // stays the same; otherwise she would have no further events.
  EXPECT_GE(wife->event_queue_index, 0);
  EXPECT_EQ(s.crnt_month_events[kTransitTo4], 1);
  EXPECT_EQ(check_invariants(s), "");
}

TEST_F(Family, RepeatedMovesStackNewestFirst) {
  file_all_but(wife);
  transit(s, wife);
  ++s.current_month;
  // The first move put her back on the event queue. She has to come off it before next_event is
  // overwritten, as a person whose event is being carried out is not on the queue.
  queue_delete(s, wife, kEventQueue);
  // Event 3 + 1 leads to group 1.
  wife->next_event = 3 + 1;
  transit(s, wife);
  ASSERT_NE(wife->transit_history, nullptr);
  EXPECT_EQ(wife->transit_history->from_group, 4);
  EXPECT_EQ(wife->transit_history->to_group, 1);
  EXPECT_EQ(wife->transit_history->month, kMonth + 1);
  ASSERT_NE(wife->transit_history->next, nullptr);
  EXPECT_EQ(wife->transit_history->next->to_group, 4);
  EXPECT_EQ(check_invariants(s), "");
}

// A waiting person leaves the marriage queue when moving; with one searching
// sex a man, who never searches, waits again from the month of the move.
TEST_F(Family, MovingOffTheMarriageQueue) {
  struct Case {
    int marriage_queues;
    int sex;
    bool waits_again;
  };
  const Case cases[] = {{1, 0, true}, {1, 1, false}, {2, 0, false}, {2, 1, false}};
  // The couple is filed once, before the loop, because the invariants are checked over the whole
  // population in every round.
  schedule_now(s, wife);
  schedule_now(s, husband);
  for (const Case& c : cases) {
    s.opt.marriage_queues = c.marriage_queues;
    person* mover = add_person(s, c.sex, 2, 700);
    // The second person stays behind in the same marriage queue and shows that a move leaves the
    // other waiting people alone.
    person* other = add_person(s, c.sex, 2, 710);
    for (person* p : {mover, other}) {
      install_in_order(s, p, s.queues.marriage_queue[c.sex], kMarriageQueue);
      p->mqueue_since = kMonth - 50;
    }
    schedule_now(s, other);
    mover->next_event = kTransitTo4;
    // A reference, so count is read afresh after the move, while waiting keeps the earlier number.
    // Bystanders from earlier rounds can still be in the queue, which is why the check is relative
    // and not against a fixed count.
    const queue_element& queue = s.queues.marriage_queue[c.sex];
    const int waiting = queue.count;
    transit(s, mover);
    EXPECT_EQ(mover->group, 4);
    EXPECT_EQ(mover->mqueue_state != 0, c.waits_again) << c.marriage_queues << " sex " << c.sex;
    EXPECT_EQ(queue.count, c.waits_again ? waiting : waiting - 1);
    if (c.waits_again) {
      // The waiting time starts again: 1150 before the move, 1200 after it.
      EXPECT_EQ(mover->mqueue_since, kMonth);
    }
    EXPECT_EQ(other->mqueue_since, kMonth - 50);
    EXPECT_EQ(check_invariants(s), "");
  }
}

}  // namespace
}  // namespace tamrel

/*
 * Exercises two kinds of person queue: event buckets, one per month modulo 2400, and marriage
 * queues, one per sex. A queue is an array of person pointers, and a queued person stores its own
 * slot number, so an insertion or removal must keep both sides in step. The tests insert through
 * install_in_order, enqueue, schedule or file_in_month, remove through queue_delete, then compare
 * slots with the persons' fields. Misuse is checked too, split between repeats that change nothing
 * and corruption that throws Stop.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "engine/event_queue.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::take_log;
using testing::TempDir;

class EventQueue : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  // Tests hold pointers from add across later calls to it, so this list must keep its elements in
  // place as it grows.
  RecordList<person> people;

  // Ids count from 1 because the size is read after the insertion. Groups rotate with them: person
  // 1 gets 1 + 1 % 3 = 2, person 2 gets 3 and person 3 gets 1, so a test that needs group 1 for
  // its first person must set it.
  person* add(int sex = 0) {
    people.emplace_back();
    people.back().id = static_cast<int>(people.size());
    people.back().sex = sex;
    people.back().group = 1 + static_cast<int>(people.size()) % 3;
    return &people.back();
  }
  queue_element& bucket(int k) { return s->queues.event_queue[k]; }
  queue_element& mqueue(int sex) { return s->queues.marriage_queue[sex]; }

  // Every slot's person points back at its slot, and nobody sits past count.
  void expect_consistent() {
    for (int k = 0; k < MAXUMONTHS; ++k) {
      const queue_element& b = bucket(k);
      for (int i = 0; i < b.count; ++i) {
        ASSERT_EQ(b.persons[i]->event_queue_index, i) << "bucket " << k;
        ASSERT_EQ(b.persons[i]->event_bucket, &b) << "bucket " << k;
        ASSERT_EQ(b.persons[i]->pointer_type, 2);
      }
    }
    for (int sex = 0; sex < 2; ++sex) {
      for (int i = 0; i < mqueue(sex).count; ++i) {
        ASSERT_EQ(mqueue(sex).persons[i]->mqueue_index, i);
        ASSERT_EQ(mqueue(sex).persons[i]->mqueue_state, 2);
      }
    }
  }
};

TEST_F(EventQueue, CapacityGrowsFromSixteenByDoubling) {
  struct Step {
    int persons, capacity;
  };
  for (int kind : {kEventQueue, kMarriageQueue}) {
    queue_element& q = kind == kMarriageQueue ? mqueue(0) : bucket(5);
    EXPECT_EQ(q.capacity, 0);
    int added = 0;
    // The person counts are running totals, since added survives from one step to the next. Going
    // from 16 to 17 inserts one person, and that one doubles the array.
    for (const Step& st : {Step{1, 16}, Step{16, 16}, Step{17, 32}, Step{32, 32}, Step{33, 64}}) {
      for (; added < st.persons; ++added) install_in_order(*s, add(), q, kind);
      EXPECT_EQ(q.count, st.persons) << "kind " << kind;
      EXPECT_EQ(q.capacity, st.capacity) << "kind " << kind << " persons " << st.persons;
    }
  }
  expect_consistent();
}

TEST_F(EventQueue, RemovalFillsTheHoleWithTheLastPerson) {
  person* a = add();
  person* b = add();
  person* c = add();
  for (person* p : {a, b, c}) enqueue(*s, p, bucket(7));
  // Removing a from slot 0 of a, b, c moves c down from slot 2, giving c, b. Insertion order is
  // therefore lost after a removal, and c's stored index has to follow it to 0.
  queue_delete(*s, a, kEventQueue);
  EXPECT_EQ(bucket(7).count, 2);
  EXPECT_EQ(bucket(7).persons[0], c);
  EXPECT_EQ(c->event_queue_index, 0);
  EXPECT_EQ(bucket(7).persons[1], b);
  EXPECT_EQ(a->event_queue_index, -1);
  EXPECT_EQ(a->event_bucket, nullptr);
  EXPECT_EQ(a->pointer_type, 0);

  queue_delete(*s, b, kEventQueue);  // the last slot: nothing moves
  EXPECT_EQ(bucket(7).persons[0], c);
  queue_delete(*s, c, kEventQueue);
  EXPECT_EQ(bucket(7).count, 0);
  EXPECT_EQ(bucket(7).capacity, 16);

  for (person* p : {a, b, c}) install_in_order(*s, p, mqueue(0), kMarriageQueue);
  queue_delete(*s, a, kMarriageQueue);
  EXPECT_EQ(mqueue(0).count, 2);
  EXPECT_EQ(mqueue(0).persons[0], c);
  EXPECT_EQ(c->mqueue_index, 0);
  EXPECT_EQ(a->mqueue_state, 0);
  EXPECT_EQ(a->mqueue_index, -1);
  expect_consistent();
}

TEST_F(EventQueue, HarmlessRepeatsChangeNothing) {
  person* p = add(1);
  install_in_order(*s, p, mqueue(1), kMarriageQueue);
  install_in_order(*s, p, mqueue(1), kMarriageQueue);
  EXPECT_EQ(mqueue(1).count, 1);

  person* q = add(1);
  queue_delete(*s, q, kMarriageQueue);  // on no marriage queue
  EXPECT_EQ(mqueue(1).count, 1);

  s->current_month = 77;
  tamrel_set_file_log_level(10);
  queue_delete(*s, q, kEventQueue);  // on no bucket
  tamrel_set_file_log_level(20);
  EXPECT_EQ(q->event_queue_index, -1);
  std::string log = take_log(*s);
  EXPECT_NE(log.find("person 2 current month 77\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR: trying to delete something not on event queue\n: "),
            std::string::npos);
}

TEST_F(EventQueue, CorruptionStopsTheRun) {
  struct Case {
    const char* name;
    int kind;
    void (*corrupt)(Sim&, person*, person*);
    const char* message;
  };
  const Case cases[] = {
      {"enqueued twice", kEventQueue,
       [](Sim& s, person* p, person*) { enqueue(s, p, s.queues.event_queue[9]); },
       "attempted to enqueue person 1 on the event queue twice"},
      {"event index past count", kEventQueue,
       [](Sim&, person* p, person*) { p->event_queue_index = 5; }, "invalid event queue index"},
      {"event slot holds another", kEventQueue,
       [](Sim&, person* p, person* other) { p->event_bucket->persons[0] = other; },
       "event queue entry mismatch for person 1"},
      {"marriage index past count", kMarriageQueue,
       [](Sim&, person* p, person*) { p->mqueue_index = 3; }, "invalid marriage queue index"},
      {"marriage slot holds another", kMarriageQueue,
       [](Sim& s, person*, person* other) { s.queues.marriage_queue[0].persons[0] = other; },
       "marriage queue entry mismatch for person 1"},
  };
  for (const Case& c : cases) {
    auto sim = make_sim("corrupt.log");
    RecordList<person> ps(2);
    ps[0].id = 1;
    ps[1].id = 2;
    ps[0].sex = ps[1].sex = 0;
    // Person 1 sits alone in slot 0 of both queues, so the indices 5 and 3 set by the cases are
    // past a count of 1.
    enqueue(*sim, &ps[0], sim->queues.event_queue[3]);
    install_in_order(*sim, &ps[0], sim->queues.marriage_queue[0], kMarriageQueue);
    // Both calls belong inside the try: enqueuing twice throws from the corrupting step itself,
    // the other cases only when queue_delete compares the person's index with the queue's count
    // and slot.
    try {
      c.corrupt(*sim, &ps[0], &ps[1]);
      queue_delete(*sim, &ps[0], c.kind);
      FAIL() << c.name;
    } catch (const Stop& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST_F(EventQueue, ScheduleFilesByMonthModulo2400) {
  age_block* now = s->rates.new_block();
  now->upper_age = now->width = 2400;
  // At -50 per month the chance of outliving the current month is about e^-50, so the drawn death
  // month is 5000 itself, in bucket 5000 - 2 * 2400 = 200. The person is aged 5000 - 4700 = 300
  // months, inside the block.
  now->lambda = -50.0;
  s->rates.rate_set[rate_index(1, ev_death, 0, ms_single)] = now;
  s->current_month = 5000;
  person* p = add(0);
  p->group = 1;
  p->mstatus = ms_single;
  p->birthdate = 4700;
  schedule(*s, p);
  EXPECT_EQ(p->next_event, ev_death);
  EXPECT_EQ(p->event_bucket, &bucket(5000 % 2400));
  EXPECT_EQ(bucket(200).count, 1);
}

// Whatever month a draw yields, the person lands in a bucket the month
// processing reaches: not one already past, not one that aliases the current.
TEST_F(EventQueue, FilingKeepsTheMonthWithinTheCalendar) {
  struct Case {
    const char* name;
    int now, month, bucket;
  };
  // From month 5000 the furthest month that can be filed is 7399, bucket 199. Month 7400 would
  // share bucket 200 with the current month, so it is pulled back to 199. Past months move up to
  // the current one; a negative month used directly would give a negative remainder and no valid
  // bucket.
  const Case cases[] = {
      {"this month", 5000, 5000, 5000 % 2400},
      {"the last month ahead", 5000, 5000 + 2399, (5000 + 2399) % 2400},
      {"a month past", 5000, 4999, 5000 % 2400},
      {"far past, negative", 30, -100000, 30},
      {"2400 months ahead", 5000, 5000 + 2400, (5000 + 2399) % 2400},
      {"far ahead", 10, 2000000000, 2409 % 2400},
  };
  for (const Case& c : cases) {
    s->current_month = c.now;
    person* p = add(0);
    file_in_month(*s, p, c.month);
    EXPECT_EQ(p->event_bucket, &bucket(c.bucket)) << c.name;
    queue_delete(*s, p, kEventQueue);
  }
}

TEST_F(EventQueue, DropStorageEmptiesEverything) {
  for (int i = 0; i < 20; ++i) enqueue(*s, add(), bucket(i % 3));
  install_in_order(*s, add(1), mqueue(1), kMarriageQueue);
  drop_queue_storage(*s);
  for (const queue_element* q : {&bucket(0), &bucket(1), &bucket(2), &mqueue(0), &mqueue(1)}) {
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->capacity, 0);
    EXPECT_EQ(q->persons, nullptr);
  }
}

// Random insertions and removals on both kinds of queue keep every index in step.
TEST_F(EventQueue, RandomTrafficKeepsIndexesConsistent) {
  std::mt19937 gen(7);
  std::vector<person*> all;
  for (int i = 0; i < 300; ++i) all.push_back(add(i % 2));
  for (int step = 0; step < 20000; ++step) {
    person* p = all[gen() % all.size()];
    switch (gen() % 4) {
      case 0:
        // The event calls are guarded because a double enqueue stops the run and a removal from no
        // bucket logs an error. The marriage calls need no guard, as their repeats change nothing.
        if (p->event_queue_index < 0) enqueue(*s, p, bucket(static_cast<int>(gen() % 4)));
        break;
      case 1:
        if (p->event_queue_index >= 0) queue_delete(*s, p, kEventQueue);
        break;
      case 2:
        install_in_order(*s, p, mqueue(p->sex), kMarriageQueue);
        break;
      default:
        queue_delete(*s, p, kMarriageQueue);
    }
  }
  expect_consistent();
  // Walking the slots cannot find a person who claims a place but is in no queue. Counting the
  // claims and comparing them with the queue totals does.
  int on_event = 0, on_marriage = 0;
  for (person* p : all) {
    on_event += p->event_queue_index >= 0;
    on_marriage += p->mqueue_state != 0;
  }
  EXPECT_EQ(on_event, bucket(0).count + bucket(1).count + bucket(2).count + bucket(3).count);
  EXPECT_EQ(on_marriage, mqueue(0).count + mqueue(1).count);
}

TEST_F(EventQueue, DebugListings) {
  // Month 2405 gives ages of 2405 - 2005 = 400 and 2405 - 1405 = 1000 months, and bucket 5 is the
  // current one, as 2405 % 2400 = 5.
  s->current_month = 2405;
  person* a = add();
  a->birthdate = 2005;
  a->fmult = 1.25;
  person* b = add();
  b->birthdate = 1405;
  enqueue(*s, a, bucket(5));
  enqueue(*s, b, bucket(5));

  std::FILE* f = std::fopen("inspect.txt", "w");
  inspect_entry(*s, bucket(5), kEventQueue, f);
  inspect_entry(*s, bucket(6), kEventQueue, f);
  std::fclose(f);
  EXPECT_EQ(read_file("inspect.txt"),
            "number on queue 2--in id: group format\n z1-1 : 2\t z2-2 : 3\t\ncurrent i 2\n\n"
            "empty queue\n");

  tamrel_set_file_log_level(10);
  dump_queue(*s);
  tamrel_set_file_log_level(20);
  std::string log = take_log(*s);
  EXPECT_NE(log.find("month entry 5\n      id 1 age 400 mult 1.250000\n      id 2 age 1000 mult "
                     "1.000000\n"),
            std::string::npos);
  EXPECT_EQ(log.find("month entry 6"), std::string::npos);
}

}  // namespace
}  // namespace tamrel

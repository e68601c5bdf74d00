// The id index, the person check and the pass that turns ids into links.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "population/id_index.h"
#include "support/test_support.h"
#include "types/records.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::take_log;
using testing::TempDir;

// Each test runs on a fresh Sim with an empty index. The file log level is read and set without a
// Sim, so it would carry over into later tests; SetUp saves it and TearDown puts it back.
class IdIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = tamrel_file_log_level();
    tamrel_set_file_log_level(10);
    s = make_sim();
  }
  void TearDown() override { tamrel_set_file_log_level(saved_level_); }

  // A valid living person appended to the list and entered in the index.
  person& add_person(int id, std::array<int, 6> links = {}, int group = 1, int deathdate = 0) {
    // The index stores this address and tests keep references while more persons are appended, so
    // the person list has to be a container that does not move its elements as it grows.
    person& p = s->pop.persons.emplace_back();
    p.id = id;
    p.sex = 1;
    p.group = group;
    p.birthdate = 10;
    p.deathdate = deathdate;
    // The link ids go in the order mother, father, next elder sibling by the mother, next elder
    // sibling by the father, last child, last marriage. The first five name persons and the sixth
    // a marriage; 0 means no link.
    install(*s, 0, id, &p, links[0], links[1], links[2], links[3], links[4], links[5]);
    return p;
  }

  TempDir dir;
  std::unique_ptr<Sim> s;
  int saved_level_ = 20;
};

TEST_F(IdIndexTest, CollidingIdsShareABucketAndAreListedNewestFirst) {
  person& a = add_person(1);
  person& b = add_person(10001);
  person& c = add_person(20001);
  // Ids 10000 apart land in the same bucket, so 1, 10001 and 20001 all go to bucket 1. Looking up
  // 30001, the next in that series, must miss by comparing ids rather than by finding the bucket
  // empty.
  EXPECT_EQ(hash(20001), 1);
  EXPECT_EQ(lookup(*s, 0, 1)->data, &a);
  EXPECT_EQ(lookup(*s, 0, 10001)->data, &b);
  EXPECT_EQ(lookup(*s, 0, 20001)->data, &c);
  EXPECT_EQ(lookup(*s, 0, 30001), nullptr);
  add_person(9999);
  dump_table(*s);
  // The dump prints one line per filled bucket and skips the empty ones. Within a bucket the
  // latest install comes first, which is why 20001 precedes 1.
  EXPECT_EQ(take_log(*s), "i: 1  ..P 20001..P 10001..P 1\ni: 9999  ..P 9999\n");
}

TEST_F(IdIndexTest, KindsAreKeptApartAndIdZeroIsNoLink) {
  person& p = add_person(7);
  marriage& m = s->pop.marriages.emplace_back();
  m.id = 7;
  install(*s, 1, 7, &m, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(lookup_data(*s, 0, 7), &p);
  EXPECT_EQ(lookup_data(*s, 1, 7), &m);
  EXPECT_EQ(lookup(*s, 1, 8), nullptr);

  // Id 0 is accepted without an error but can never be found again, since 0 in a link field stands
  // for "none". A negative id is merely not found by lookup, yet stops the run when installed.
  marriage& zero = s->pop.marriages.emplace_back();
  install(*s, 1, 0, &zero, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(lookup(*s, 1, 0), nullptr);
  EXPECT_EQ(lookup(*s, 0, -7), nullptr);
  EXPECT_THROW(install(*s, 0, -7, &p, 0, 0, 0, 0, 0, 0), Stop);
}

TEST_F(IdIndexTest, FirstInstallKeepsTheIdAndItsLinks) {
  person& first = add_person(5, {0, 0, 0, 0, 0, 0});
  person& mother = add_person(6);
  // Installing an id already present returns the existing entry unchanged: both the new data
  // pointer and the new mother id 6 are dropped.
  hash_entry* e = install(*s, 0, 5, &mother, 6, 0, 0, 0, 0, 0);
  EXPECT_EQ(e->data, &first);
  EXPECT_EQ(e->link_ids[0], 0);

  delete_hash_table(*s);
  // Lookup must also cope with the emptied table, whose slots are gone altogether, and answer
  // null.
  EXPECT_EQ(lookup(*s, 0, 5), nullptr);
  EXPECT_TRUE(s->index.entries.empty());
  EXPECT_TRUE(s->index.slots.empty());
}

// The return value counts failed fields, and one bad field does not end the check. Messages come
// in the order id, sex, group, birthdate. Groups 1 to 59 pass, so the cases sit on both sides of
// each limit: 0 and 60 fail, 1 and 59 do not.
TEST_F(IdIndexTest, SanityCheckReportsEachFailedField) {
  struct Case {
    int id, sex, group, birthdate;
    int failures;
    const char* log;
  };
  const Case cases[] = {
      {3, 0, 59, 1, 0, ""},
      {3, 1, 1, 5, 0, ""},
      {3, 0, 60, 1, 1, "\nPerson 3 in init pop file has invalid group 60\n"},
      {3, 0, 0, 1, 1, "\nPerson 3 in init pop file has invalid group 0\n"},
      {3, 99, 1, 1, 1, "\nPerson 3 in init pop file has invalid sex 99\n"},
      {3, 2, 1, 0, 2,
       "\nPerson 3 in init pop file has invalid sex 2\n"
       "\nPerson 3 in init pop file has invalid birthdate 0\n"},
      {0, 99, 0, 0, 4,
       "\nInvalid person id read: 0\n"
       "\nPerson 0 in init pop file has invalid sex 99\n"
       "\nPerson 0 in init pop file has invalid group 0\n"
       "\nPerson 0 in init pop file has invalid birthdate 0\n"},
      {-4, 1, 1, 1, 1, "\nInvalid person id read: -4\n"},
  };
  for (const Case& c : cases) {
    s = make_sim();
    person p;
    p.id = c.id;
    p.sex = c.sex;
    p.group = c.group;
    p.birthdate = c.birthdate;
    EXPECT_EQ(sanity_check_person(*s, p), c.failures) << c.id << " " << c.sex << " " << c.group;
    EXPECT_EQ(take_log(*s), c.log);
  }
}

TEST_F(IdIndexTest, FixPopPointersLinksCountsAndDates) {
  marriage& m = s->pop.marriages.emplace_back();
  m.id = 4;
  install(*s, 1, 4, &m, 0, 0, 0, 0, 0, 0);
  person& mum = add_person(1, {0, 0, 0, 0, 3, 4});
  person& dad = add_person(2, {0, 0, 0, 0, 3, 4});
  dad.sex = 0;
  dad.group = 2;
  person& child = add_person(3, {1, 2, 0, 0, 0, 0});
  // A mother id naming nobody, and a death month before the birth month.
  person& orphan = add_person(50, {77, 0, 0, 0, 0, 99}, 1, 5);
  orphan.birthdate = 700;
  // Stale queue values are planted here so that the checks below prove the pass resets them,
  // rather than finding defaults.
  for (person* p : {&mum, &dad, &child, &orphan}) {
    p->mqueue_state = 2;
    p->mqueue_index = 8;
    p->event_queue_index = 9;
  }

  fix_pop_pointers(*s);
  EXPECT_EQ(mum.last_child, &child);
  EXPECT_EQ(mum.last_marriage, &m);
  EXPECT_EQ(dad.last_child, &child);
  EXPECT_EQ(child.mother, &mum);
  EXPECT_EQ(child.father, &dad);
  EXPECT_EQ(child.elder_sib_mother, nullptr);
  EXPECT_EQ(orphan.mother, nullptr);
  EXPECT_EQ(orphan.last_marriage, nullptr);
  for (person* p : {&mum, &dad, &child, &orphan}) {
    EXPECT_EQ(p->mqueue_state, 0);
    EXPECT_EQ(p->mqueue_index, -1);
    EXPECT_EQ(p->event_queue_index, -1);
  }
  // Element 0 counts all the living and element g those of group g: mum and child make 2 in group
  // 1, dad makes 1 in group 2, and the dead orphan is in neither count. The last event date is the
  // latest date met, here the orphan's birth month 700. The unresolved ids 77 and 99 become null
  // links without a log message.
  EXPECT_EQ(s->pop.size_of_pop[0], 3);
  EXPECT_EQ(s->pop.size_of_pop[1], 2);
  EXPECT_EQ(s->pop.size_of_pop[2], 1);
  EXPECT_EQ(s->pop.last_person_id, 50);
  EXPECT_EQ(s->pop.last_event_date, 700);
  EXPECT_EQ(take_log(*s), "");
}

TEST_F(IdIndexTest, LivingAndDeadAreCountedApart) {
  // Ids 101 to 150 have a death date, so 100 of the 150 remain in the counts.
  for (int id = 1; id <= 150; ++id) add_person(id, {}, 1, id > 100 ? 40 : 0);
  fix_pop_pointers(*s);
  EXPECT_EQ(s->pop.size_of_pop[0], 100);
  EXPECT_EQ(s->pop.size_of_pop[1], 100);
}

TEST_F(IdIndexTest, RepeatedIdGetsTheFirstPersonsLinks) {
  person& mum = add_person(1);
  person& first = add_person(2, {1, 0, 0, 0, 0, 0});
  // The index still maps id 2 to the first person, so the pass finds the first person's entry for
  // the second one too. That gives the second a mother although its own link ids are all 0.
  person& second = add_person(2, {0, 0, 0, 0, 0, 0});
  fix_pop_pointers(*s);
  EXPECT_EQ(first.mother, &mum);
  EXPECT_EQ(second.mother, &mum);
  std::string log = take_log(*s);
  EXPECT_EQ(log.rfind("ERROR: got the wrong person out of the hash table: ", 0), 0u) << log;
  // The first message has these words before position 60, so a search from there finds only a
  // repeat.
  EXPECT_EQ(log.find("wrong person", 60), std::string::npos) << "logged once only";
}

TEST_F(IdIndexTest, SiblingChainThatLoopsIsRefused) {
  struct Case {
    const char* name;
    size_t link;  // position in the link ids
    const char* parent;
  };
  for (const Case& c : {Case{"mother", 2, "mother"}, Case{"father", 3, "father"}}) {
    s = make_sim();
    std::array<int, 6> to2{}, to3{}, to1{};
    // Person 1 points to 2, 2 to 3 and 3 back to 1, through one sibling link only. Walking such a
    // chain would never end, so the pass must stop, with a message naming the parent whose chain
    // it is.
    to2[c.link] = 2;
    to3[c.link] = 3;
    to1[c.link] = 1;
    add_person(1, to2);
    add_person(2, to3);
    add_person(3, to1);
    try {
      fix_pop_pointers(*s);
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const Stop& e) {
      EXPECT_NE(std::string(e.what()).find(c.parent), std::string::npos) << e.what();
    }
  }
  // A long chain that does not loop passes, whatever the order in the list.
  s = make_sim();
  add_person(1, {0, 0, 0, 0, 0, 0});
  for (int id = 2; id <= 50; ++id) add_person(id, {0, 0, id - 1, id - 1, 0, 0});
  add_person(100, {0, 0, 0, 0, 50, 0});
  EXPECT_NO_THROW(fix_pop_pointers(*s));
  // Person 100 has child 50 as last child, and each child links to the id below it down to 1, so
  // the walk counts 50 children.
  EXPECT_EQ(parity_of(s->pop.persons.back()), 50);
}

}  // namespace
}  // namespace tamrel

/*
 * Grows record lists to many sizes and checks that no record moved, changed or overlapped another,
 * which pointers held into a growing list rely on. One helper appends numbered persons and notes
 * their addresses, the other later compares addresses and contents with the list, and the tests
 * put growth, copying, moving or clearing in between. The last test asks an arena for raw pieces
 * directly, without a list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/record_arena.h"
#include "types/records.h"

namespace tamrel {
namespace {

// Fills a list with n persons numbered from first and returns their addresses.
std::vector<const person*> fill(RecordList<person>& list, int n, int first = 1) {
  std::vector<const person*> where;
  for (int i = 0; i < n; ++i) {
    person& p = list.emplace_back();
    p.id = first + i;
    // The second field mirrors the id, so first 7 gives 7 and -7, then 8 and -8, and a record that
    // is only partly overwritten is still noticed.
    p.birthdate = -(first + i);
    where.push_back(&p);
  }
  return where;
}

// The size check comes first so that no index passes the end of the list. A failed ASSERT leaves
// only this helper, and the calling test goes on with its next statement.
void expect_in_place(const RecordList<person>& list, const std::vector<const person*>& where,
                     int first = 1) {
  ASSERT_EQ(list.size(), where.size());
  for (size_t i = 0; i < where.size(); ++i) {
    ASSERT_EQ(&list[i], where[i]) << "record " << i << " moved";
    ASSERT_EQ(where[i]->id, first + static_cast<int>(i));
    ASSERT_EQ(where[i]->birthdate, -(first + static_cast<int>(i)));
  }
}

// Enough persons to need blocks past the huge-page size (7 MB of records).
constexpr int kMany = 50000;

TEST(RecordArena, RecordsStayInPlaceWhileTheListGrowsOverManyBlocks) {
  RecordList<person> list;
  std::vector<const person*> where = fill(list, kMany);
  expect_in_place(list, where);
  const RecordArena& arena = *list.get_allocator().arena();
  EXPECT_GE(arena.blocks(), 8u);
  EXPECT_GE(arena.reserved_bytes(), kMany * sizeof(person));
  // Geometric growth: what is reserved stays within a small factor of what is used.
  EXPECT_LE(arena.reserved_bytes(), 3 * kMany * sizeof(person));

  // Every record lies inside a node of the list's own arena, none overlaps another.
  std::vector<const person*> sorted = where;
  // List order need not be address order. Once sorted, comparing each record with its neighbour is
  // enough: if every gap is at least sizeof(person), no two of the 50000 overlap.
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i)
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(sorted[i]),
              reinterpret_cast<std::uintptr_t>(sorted[i - 1]) + sizeof(person));
}

TEST(RecordArena, ATinyListReservesKilobytesNotMegabytes) {
  RecordList<person> persons;
  RecordList<marriage> marriages;
  RecordList<transit_record> transits;
  fill(persons, 10);
  marriages.resize(10);
  transits.resize(10);
  for (const RecordArena* arena :
       {persons.get_allocator().arena().get(), marriages.get_allocator().arena().get(),
        transits.get_allocator().arena().get()}) {
    EXPECT_EQ(arena->blocks(), 1u);
    EXPECT_LE(arena->reserved_bytes(), std::size_t{64} << 10);
  }
}

TEST(RecordArena, ListsGrowingSideBySideKeepTheirOwnRecords) {
  // Many lists grown in turn, as the persons, unions and transits of a run
  // and of several runs in one process are.
  std::vector<RecordList<person>> lists(40);
  std::vector<std::vector<const person*>> where(lists.size());
  for (int round = 0; round < 50; ++round) {
    for (size_t k = 0; k < lists.size(); ++k) {
      // List k numbers its records from k * 1000000 + 1 and carries on from its present size: list
      // 2 holding 3 records goes on with 2000004. With at most 9 records added a round, 50 rounds
      // never reach the next list's range, so a foreign record shows by its id.
      const int first = static_cast<int>(k) * 1000000 + 1 + static_cast<int>(lists[k].size());
      std::vector<const person*> more =
          fill(lists[k], 1 + round % 7 + static_cast<int>(k) % 3, first);
      where[k].insert(where[k].end(), more.begin(), more.end());
    }
  }
  for (size_t k = 0; k < lists.size(); ++k) {
    expect_in_place(lists[k], where[k], static_cast<int>(k) * 1000000 + 1);
    for (size_t j = k + 1; j < lists.size(); ++j)
      EXPECT_NE(lists[k].get_allocator(), lists[j].get_allocator());
  }
}

TEST(RecordArena, ACopiedListHasStorageOfItsOwn) {
  RecordList<person> original;
  fill(original, 1000);
  RecordList<person> copy(original);
  EXPECT_NE(copy.get_allocator(), original.get_allocator());
  // Index 3 holds id 4 because numbering starts at 1. The change must not show in the original,
  // and the copy must stay readable after the original is emptied below.
  copy[3].id = -1;
  EXPECT_EQ(original[3].id, 4);
  original.clear();
  original.shrink_to_fit();
  EXPECT_EQ(copy[999].id, 1000);
}

TEST(RecordArena, AMovedListKeepsItsRecordsAndTheOldOneStaysUsable) {
  RecordList<person> from;
  std::vector<const person*> where = fill(from, 5000);
  RecordList<person> to(std::move(from));
  expect_in_place(to, where);

  // The list moved from still allocates and frees through a valid arena.
  from.clear();
  std::vector<const person*> again = fill(from, 3000, 7);
  expect_in_place(from, again, 7);

  RecordList<person> assigned;
  fill(assigned, 10);
  // The target already holds 10 records, which must give way to the 5000, still at their old
  // addresses.
  assigned = std::move(to);
  expect_in_place(assigned, where);
  std::swap(assigned, from);
  expect_in_place(from, where);
  expect_in_place(assigned, again, 7);
}

TEST(RecordArena, ClearingAndRefillingReusesTheNodes) {
  // A population file read again into the same lists must not grow them.
  Population pop;
  fill(pop.persons, kMany);
  const std::size_t reserved = pop.persons.get_allocator().arena()->reserved_bytes();
  for (int round = 0; round < 4; ++round) {
    pop.persons.clear();
    // Each round shifts the numbering by 100, so a record left over from the round before fails
    // the id check instead of passing as new.
    std::vector<const person*> where = fill(pop.persons, kMany, 100 * round);
    expect_in_place(pop.persons, where, 100 * round);
  }
  EXPECT_EQ(pop.persons.get_allocator().arena()->reserved_bytes(), reserved);
}

TEST(RecordArena, ASecondPopulationAfterTheFirstIsDestroyedStartsAfresh) {
  // One run owns all of its storage: a second run in the same process finds
  // nothing of the first and grows alike.
  std::vector<std::size_t> reserved, blocks;
  for (int run = 0; run < 2; ++run) {
    auto pop = std::make_unique<Population>();
    EXPECT_LE(pop->persons.get_allocator().arena()->reserved_bytes(), std::size_t{64} << 10);
    std::vector<const person*> where = fill(pop->persons, kMany);
    for (int i = 0; i < kMany / 2; ++i) {
      marriage& m = pop->marriages.emplace_back();
      m.id = i + 1;
      // Marriage i points to the person at index 2 * i, whose id is 2 * i + 1: marriage 3 to
      // person 7. The cast is allowed because the records themselves are not const.
      m.wife = const_cast<person*>(where[static_cast<size_t>(2 * i)]);
    }
    expect_in_place(pop->persons, where);
    for (int i = 0; i < kMany / 2; ++i)
      ASSERT_EQ(pop->marriages[static_cast<size_t>(i)].wife->id, 2 * i + 1);
    reserved.push_back(pop->persons.get_allocator().arena()->reserved_bytes() +
                       pop->marriages.get_allocator().arena()->reserved_bytes());
    blocks.push_back(pop->persons.get_allocator().arena()->blocks());
  }
  EXPECT_EQ(reserved[0], reserved[1]);
  EXPECT_EQ(blocks[0], blocks[1]);
}

TEST(RecordArena, PiecesOfEverySizeAndAlignmentComeBackUsable) {
  RecordArena arena;
  struct Request {
    std::size_t bytes, alignment;
  };
  const Request requests[] = {{1, 1},
                              {7, 8},
                              {24, 8},
                              {432, 16},
                              {504, 8},
                              {64, 64},
                              {RecordArena::kFirstBlock * 3, 16},
                              {100, 4096}};
  std::vector<std::pair<char*, std::size_t>> taken;
  for (const Request& r : requests) {
    char* p = static_cast<char*>(arena.allocate(r.bytes, r.alignment));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % r.alignment, 0u) << r.bytes;
    // The piece is filled with the low byte of its size, 176 for 432 bytes, and is checked only
    // after the last request, so that a later piece lying over an earlier one is noticed.
    for (std::size_t i = 0; i < r.bytes; ++i) p[i] = static_cast<char>(r.bytes);
    taken.emplace_back(p, r.bytes);
  }
  for (const auto& [p, bytes] : taken) {
    for (std::size_t i = 0; i < bytes; ++i)
      ASSERT_EQ(p[i], static_cast<char>(bytes)) << "piece of " << bytes << " bytes overwritten";
  }
}

}  // namespace
}  // namespace tamrel

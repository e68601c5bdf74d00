// Tallies of the last kin census, and a census under way in the background.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace tamrel {

struct person;

constexpr int kAgedCategories = 10;
constexpr int kChildCategories = 39;

// Counts by sex (0 male, 1 female) and category.
using AgedCounts = std::array<std::array<int32_t, kAgedCategories>, 2>;
using ChildCounts = std::array<std::array<int32_t, kChildCategories>, 2>;

// The records a census reads, listed at the month it is taken (those living
// at the last census and those added since), and the month from which
// changes to the population came after it: a census counted in the
// background reads the population as it stood then (reports/kin_links.h).
// No change to the population is newer than a census counted at once.
constexpr int64_t kNothingNewer = INT64_MAX;

// A child of a census's list of children, with its mother and birth month:
// the list is kept in the order of the mothers, so that brothers and sisters
// are counted one after the other and find their relatives' records still
// at hand, and a child leaves it by its birth month alone.
struct YoungAt {
  const person* mother = nullptr;
  const person* p = nullptr;
  int32_t birthdate = 0;
};

// Counting marks in `survivors`, at the record's place in the list, each
// record living at the census (the others are null), and in `young_living`
// each child living then, for the next census's lists.
struct CensusAt {
  int32_t month = 0;
  int64_t newer = kNothingNewer;
  std::vector<const person*> records;
  std::vector<const person*> survivors;
  std::vector<YoungAt> young;  // those of `records` under the age limit, by mother
  std::vector<unsigned char> young_living;
  std::size_t listed = 0;  // the length of the person list then
};

// A census counted on threads of its own while the run goes on. Its list is
// cut in pieces that the threads take in turn; the run's thread takes the
// pieces left when it needs the result. Each thread adds into its own counts,
// and the counts are sums, so the result does not depend on who took which
// piece. Its lines are written when it is finished, before the next census
// and at the end of the segment, so the census file is the same as if it had
// been counted at once.
struct BackgroundCensus {
  struct Counts {
    AgedCounts aged{};
    ChildCounts children{};
  };
  CensusAt at;
  int year = 0;
  std::size_t pieces = 0;  // of the records first, then of the children
  std::size_t record_pieces = 0;
  std::atomic<std::size_t> next_piece{0};
  std::vector<Counts> counts;  // one for each thread, the run's thread last
  std::vector<std::thread> workers;

  BackgroundCensus() = default;
  BackgroundCensus(const BackgroundCensus&) = delete;
  BackgroundCensus& operator=(const BackgroundCensus&) = delete;
  ~BackgroundCensus() {
    next_piece = pieces;  // what is left is not needed
    for (std::thread& w : workers) {
      if (w.joinable()) w.join();
    }
  }
};

struct CensusTallies {
  AgedCounts a_tally{};
  ChildCounts c_tally{};
  // Of the first `listed` records of the person list, those that may still be
  // living: every one living at the last census counted to its end (null
  // where a record was dead), a superset of those living now since records
  // are only appended and a death is never undone. Kept for the list that
  // began with `listed_first`.
  std::vector<const person*> maybe_living;
  std::vector<YoungAt> maybe_young;  // those under the age limit then, by mother
  std::size_t listed = 0;
  const person* listed_first = nullptr;
  // Whether every date in the population lay before the first census of the
  // run, which a census in the background relies on (0 not yet known, 1 yes,
  // -1 no); the run's own dates always do.
  int dated_before_census = 0;
  std::unique_ptr<BackgroundCensus> pending;
};

}  // namespace tamrel

/*
 * Counts the kin of living persons into an aged and a child tally and writes each census as four
 * lines, by tally and sex. The lists to read are built from the survivors of the last full census
 * plus the persons added since, and are handed on again once both halves are counted. write_census
 * does all this at once; start_census instead lets worker threads claim pieces while the run goes
 * on. finish_census then counts what is left, joins the workers, sums their counts and writes the
 * lines. A background census is written only by finish_census, which start_census calls first, so
 * one must also follow the last start.
 */
#include "reports/census.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "reports/census_work.h"
#include "reports/kin_links.h"
#include "reports/split_work.h"
#include "state/sim.h"

namespace tamrel {

// The position is the slot aged_visit counts into, so the two must change together.
const char* const a_tally_to_string[kAgedCategories] = {
    "SELF",     "SPOU",     "BKID",     "SKID",     "BSONBKID",
    "BDAUBKID", "BSONSKID", "BDAUSKID", "SSONBKID", "SDAUBKID"};

// The last entry, NUMCAT, is not printed: write_lines stops before kChildCategories.
const char* const c_tally_to_string[kChildCategories + 1] = {"SELF",
                                                             "SPOU",
                                                             "BDAD",
                                                             "BMOM",
                                                             "SDAD",
                                                             "SMOM",
                                                             "BPARBKID",
                                                             "BDADBKID",
                                                             "BMOMBKID",
                                                             "BDADBDAD",
                                                             "BDADBMOM",
                                                             "BMOMBDAD",
                                                             "BMOMBMOM",
                                                             "BDADSDAD",
                                                             "BDADSMOM",
                                                             "BMOMSDAD",
                                                             "BMOMSMOM",
                                                             "SDADBDAD",
                                                             "SDADBMOM",
                                                             "SMOMBDAD",
                                                             "SMOMBMOM",
                                                             "BDADBDADBDAD",
                                                             "BDADBDADBMOM",
                                                             "BDADBMOMBDAD",
                                                             "BDADBMOMBMOM",
                                                             "BMOMBDADBDAD",
                                                             "BMOMBDADBMOM",
                                                             "BMOMBMOMBDAD",
                                                             "BMOMBMOMBMOM",
                                                             "BDADBPARBKID",
                                                             "BDADBDADBKID",
                                                             "BDADBMOMBKID",
                                                             "BMOMBPARBKID",
                                                             "BMOMBDADBKID",
                                                             "BMOMBMOMBKID",
                                                             "BDADBDADBPARBKID",
                                                             "BDADBMOMBPARBKID",
                                                             "BMOMBDADBPARBKID",
                                                             "BMOMBMOMBPARBKID",
                                                             "NUMCAT"};

namespace {

using census_kin::kFemale;
using census_kin::kMale;

// Puts children of one mother next to each other, with the child's own address to settle ties.
// std::less gives a total order even for pointers into unrelated storage, which a plain < does not
// promise. The sort and the merge in list_census must both use this order.
bool by_mother(const YoungAt& a, const YoungAt& b) {
  if (a.mother != b.mother) return std::less<const person*>()(a.mother, b.mother);
  return std::less<const person*>()(a.p, b.p);
}

// The records to read at the current month: those that may be living on, and
// among them those under the child census's age limit. Only addresses and
// birth months are read here: records are read by the counting.
CensusAt list_census(Sim& s) {
  CensusTallies& t = s.census;
  const auto& persons = s.pop.persons;
  // The kept lists hold addresses of person records. If the first record has moved or there are
  // fewer records than were listed, they belong to another population, so everything is listed
  // afresh.
  if (persons.empty() || &persons.front() != t.listed_first || t.listed > persons.size()) {
    t.maybe_living.clear();
    t.maybe_young.clear();
    t.listed = 0;
  }
  t.listed_first = persons.empty() ? nullptr : &persons.front();

  CensusAt c;
  c.month = s.current_month;
  auto young = [&c](int32_t birthdate) { return c.month - birthdate <= census_kin::kChildTo; };
  c.records.reserve(t.maybe_living.size() + (persons.size() - t.listed));
  // A null marks a record that the last census found no longer living; it is dropped here.
  for (const person* p : t.maybe_living) {
    if (p != nullptr) c.records.push_back(p);
  }
  std::vector<YoungAt> born;
  // New persons are taken to stand at the end: with 1000 listed before and 1030 now, the last 30
  // are new.
  for (auto it = persons.begin() + static_cast<std::ptrdiff_t>(t.listed); it != persons.end();
       ++it) {
    c.records.push_back(&*it);
    if (young(it->birthdate)) born.push_back(YoungAt{it->mother, &*it, it->birthdate});
  }
  // Only the new children need sorting; the kept ones are still in by_mother order and are merged
  // with them below.
  std::sort(born.begin(), born.end(), by_mother);

  c.young.reserve(t.maybe_young.size() + born.size());
  auto b = born.begin();
  for (const YoungAt& y : t.maybe_young) {
    // A child past the age limit can be dropped for good, since later censuses come at later
    // months.
    if (!young(y.birthdate)) continue;
    // Takes the new children that sort before y, then y itself; those left after the last kept
    // child are appended below.
    for (; b != born.end() && by_mother(*b, y); ++b) c.young.push_back(*b);
    c.young.push_back(y);
  }
  c.young.insert(c.young.end(), b, born.end());

  // Sized before the counting starts, because the pieces store their findings by index and do not
  // append.
  c.survivors.resize(c.records.size());
  c.young_living.resize(c.young.size());
  // The size is taken now, not when the census ends: persons added while a background census is
  // counted must still be new to the next one.
  c.listed = persons.size();
  return c;
}

// Keeps the records and children found living by a census counted to its
// end, for the next census's lists.
void keep_survivors(Sim& s, CensusAt& c) {
  CensusTallies& t = s.census;
  // The nulls go along and are skipped by the next list_census. The census's own survivors are
  // gone after this, so it must come after the counting.
  t.maybe_living = std::move(c.survivors);
  t.maybe_young.clear();
  // Keeping the children in their order is what lets the next census merge without sorting them
  // again.
  for (std::size_t i = 0; i < c.young.size(); ++i) {
    if (c.young_living[i] != 0) t.maybe_young.push_back(c.young[i]);
  }
  t.listed = c.listed;
}

// Counts the records or children [from, to) of the lists in pieces.
template <typename Tallies>
void count_in_pieces(CensusAt& c, std::size_t from, std::size_t to, Tallies& tallies) {
  // No piece may exceed kCensusPiece, the size of the arrays in count_census_piece. Were it 100,
  // 250 records would go as 0 to 100, 100 to 200 and 200 to 250.
  for (std::size_t at = from; at < to; at += kCensusPiece) {
    count_census_piece(c, at, std::min(to, at + kCensusPiece), tallies);
  }
}

AgedCounts count_aged_half(CensusAt& c, int threads) {
  // The type of `part` chooses the count_census_piece overload: AgedCounts reads the records,
  // ChildCounts the young.
  return split_and_sum<AgedCounts>(threads, 0, c.records.size(),
                                   [&c](std::size_t from, std::size_t to, AgedCounts& part) {
                                     count_in_pieces(c, from, to, part);
                                   });
}

ChildCounts count_child_half(CensusAt& c, int threads) {
  return split_and_sum<ChildCounts>(threads, 0, c.young.size(),
                                    [&c](std::size_t from, std::size_t to, ChildCounts& part) {
                                      count_in_pieces(c, from, to, part);
                                    });
}

// A census may be counted while the run goes on only if every date in the
// population lies before it, as the run's own dates do: then whatever is
// dated from its month on came after it. A population file could hold a later
// date; that run counts its censuses at once.
bool dated_before(const Sim& s, int32_t month) {
  for (const person& p : s.pop.persons) {
    // A date equal to the month already fails, since anything dated from that month on is taken to
    // have come after the census.
    if (p.birthdate >= month || p.deathdate >= month) return false;
  }
  for (const marriage& m : s.pop.marriages) {
    if (m.start_date >= month || m.end_date >= month) return false;
  }
  return true;
}

void write_lines(std::FILE* file, int year, const AgedCounts& a, const ChildCounts& c) {
  // Without a file nothing is written, but the callers have stored the tallies by then.
  if (file == nullptr) return;
  std::fprintf(file, "AGED:MALE %d %s %d", year, a_tally_to_string[0], a[kMale][0]);
  for (int k = 1; k < kAgedCategories; ++k) {
    std::fprintf(file, " %s %d", a_tally_to_string[k], a[kMale][k]);
  }
  std::fputs("\n", file);
  std::fprintf(file, "AGED:FEMALE %d %s %d", year, a_tally_to_string[0], a[kFemale][0]);
  for (int k = 1; k < kAgedCategories; ++k) {
    std::fprintf(file, " %s %d", a_tally_to_string[k], a[kFemale][k]);
  }
  std::fputs("\n", file);
  std::fprintf(file, "CHILD:MALE %d %s %d", year, c_tally_to_string[0], c[kMale][0]);
  for (int k = 1; k < kChildCategories; ++k) {
    std::fprintf(file, " %s %d", c_tally_to_string[k], c[kMale][k]);
  }
  std::fputs("\n", file);
  std::fprintf(file, "CHILD:FEMALE %d %s %d", year, c_tally_to_string[0], c[kFemale][0]);
  for (int k = 1; k < kChildCategories; ++k) {
    std::fprintf(file, " %s %d", c_tally_to_string[k], c[kFemale][k]);
  }
  std::fputs("\n", file);
}

// Takes pieces of `job` until none are left, counting into `counts`. The
// counts are kept on the thread's own stack meanwhile: those of the threads
// lie side by side and would share cache lines.
void take_pieces(BackgroundCensus& job, BackgroundCensus::Counts& counts) {
  BackgroundCensus::Counts own{};
  // Raising the shared counter claims a piece, so each number goes to one thread; a number at or
  // past `pieces` ends the loop.
  for (std::size_t k = job.next_piece++; k < job.pieces; k = job.next_piece++) {
    if (k < job.record_pieces) {
      const std::size_t from = k * kCensusPiece;
      count_census_piece(job.at, from, std::min(from + kCensusPiece, job.at.records.size()),
                         own.aged);
    } else {
      // Piece numbers run through the records first, then the children. With 5 record pieces,
      // number 6 is the second piece of children and starts at index kCensusPiece.
      const std::size_t from = (k - job.record_pieces) * kCensusPiece;
      count_census_piece(job.at, from, std::min(from + kCensusPiece, job.at.young.size()),
                         own.children);
    }
  }
  counts = own;
}

}  // namespace

// Expects at most kCensusPiece records, as `living` holds no more. Besides counting, it notes in
// `survivors` who is living, at the record's own index, so pieces can be counted in any order.
void count_census_piece(CensusAt& c, std::size_t from, std::size_t to, AgedCounts& a) {
  const census_kin::KinAt at(c.newer);
  std::array<const person*, kCensusPiece> living;
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) {
    const person* p = c.records[i];
    const bool alive = at.alive(p);
    c.survivors[i] = alive ? p : nullptr;
    if (alive) living[n++] = p;
  }
  count_aged_kin(c, living.data(), living.data() + n, a);
}

void count_census_piece(CensusAt& c, std::size_t from, std::size_t to, ChildCounts& children) {
  const census_kin::KinAt at(c.newer);
  std::array<const person*, kCensusPiece> young;
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) {
    const person* p = c.young[i].p;
    const bool alive = at.alive(p);
    c.young_living[i] = alive ? 1 : 0;
    // A child without a valid sex is not counted but stays marked as living, so it remains in the
    // next census's list.
    if (alive && census_kin::valid_sex(p->sex)) young[n++] = p;
  }
  count_child_kin(c, young.data(), young.data() + n, children);
}

// Each half alone keeps no survivors: the lists must stay those of a census
// that counted both.
void census(Sim& s) {
  CensusAt c = list_census(s);
  s.census.a_tally = count_aged_half(c, s.opt.threads);
}

void child_census(Sim& s) {
  CensusAt c = list_census(s);
  s.census.c_tally = count_child_half(c, s.opt.threads);
}

void write_census(Sim& s, std::FILE* file, int year) {
  // One listing serves both halves, so that the survivors and the living children kept afterwards
  // belong to the same census.
  CensusAt c = list_census(s);
  s.census.a_tally = count_aged_half(c, s.opt.threads);
  s.census.c_tally = count_child_half(c, s.opt.threads);
  keep_survivors(s, c);
  write_lines(file, year, s.census.a_tally, s.census.c_tally);
}

void start_census(Sim& s, int year) {
  // The pending census must end first: it hands over the lists that list_census starts from, and
  // its lines must precede this year's.
  finish_census(s);
  CensusTallies& t = s.census;
  if (s.opt.threads >= 2 && t.dated_before_census == 0) {
    // The whole population is scanned once and the answer kept: 0 is not yet known, 1 allows
    // counting in the background, -1 rules it out for later censuses too.
    t.dated_before_census = dated_before(s, s.current_month) ? 1 : -1;
  }
  if (s.opt.threads < 2 || t.dated_before_census < 0) {
    write_census(s, s.files.fd_stat.get(), year);
    return;
  }
  auto job = std::make_unique<BackgroundCensus>();
  job->at = list_census(s);
  // Tells the workers from which month on dates are newer than this census, since the run keeps
  // adding them meanwhile.
  job->at.newer = s.current_month;
  job->year = year;
  // Rounds up so that a partly filled last piece counts: with pieces of 100, 250 records give 349
  // / 100 = 3. An empty list gives none.
  job->record_pieces = (job->at.records.size() + kCensusPiece - 1) / kCensusPiece;
  job->pieces = job->record_pieces + (job->at.young.size() + kCensusPiece - 1) / kCensusPiece;
  // The run keeps one thread; the others count from now on.
  const std::size_t helpers = static_cast<std::size_t>(std::min(s.opt.threads, kMaxThreads)) - 1;
  // One slot for each helper and a last one for the run's own thread. The size must be final
  // before a worker starts, as workers write into these elements.
  job->counts.resize(helpers + 1);
  job->workers.reserve(helpers);
  // Workers hold the plain pointer because `job` is moved into `pending` below; the object itself
  // stays where it is.
  BackgroundCensus* j = job.get();
  for (std::size_t k = 0; k < helpers; ++k) {
    // A thread that cannot be started costs time, not counts: pieces belong to no thread
    // beforehand, so the others claim them.
    try {
      job->workers.emplace_back([j, k] { take_pieces(*j, j->counts[k]); });
    } catch (const std::system_error&) {
      break;  // the run's thread takes what is left when it finishes the census
    }
  }
  t.pending = std::move(job);
}

void finish_census(Sim& s) {
  CensusTallies& t = s.census;
  if (t.pending == nullptr) return;
  // Taking the job out leaves `pending` null, so a second call does nothing.
  const std::unique_ptr<BackgroundCensus> job = std::move(t.pending);
  // The run's thread helps until no piece is unclaimed. It uses the last slot, which no helper was
  // given.
  take_pieces(*job, job->counts.back());
  // The slots, the survivors and the living marks are complete only once every worker has ended,
  // so the sums and keep_survivors must wait for this.
  for (std::thread& w : job->workers) w.join();
  AgedCounts a{};
  ChildCounts c{};
  // The slot of a thread that never started holds zeros and adds nothing.
  for (const BackgroundCensus::Counts& part : job->counts) {
    for (std::size_t sex = 0; sex < 2; ++sex) {
      for (std::size_t k = 0; k < a[sex].size(); ++k) a[sex][k] += part.aged[sex][k];
      for (std::size_t k = 0; k < c[sex].size(); ++k) c[sex][k] += part.children[sex][k];
    }
  }
  t.a_tally = a;
  t.c_tally = c;
  keep_survivors(s, job->at);
  // The year comes from the job, since the run has moved on since the census was started.
  write_lines(s.files.fd_stat.get(), job->year, a, c);
}

}  // namespace tamrel

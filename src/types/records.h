// Person, union and transit records, and the population that holds them.
//
// Records live in deques: their addresses never change while the lists grow,
// so the pointer links between them stay valid for the whole run. Nothing is
// removed during a run; the whole population is freed with the run. Each list
// takes its nodes from large blocks of its own (base/record_arena.h): records
// are read at random all over the population, and a few huge pages cover them
// where millions of small allocations would each need a page of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/record_arena.h"

namespace tamrel {

struct marriage;
struct queue_element;

// Event codes.
enum event_code : int32_t {
  ev_birth = 0,
  ev_marriage = 1,
  ev_divorce = 2,
  ev_death = 3,
  ev_transit1 = 4,  // transit to group k is 3 + k
  ev_null = 64,
  ev_dead = 65,  // next_event of a dead person at a segment start
};

// Marital status codes.
enum mstatus_code : int32_t {
  ms_null = 0,
  ms_single = 1,
  ms_divorced = 2,
  ms_widowed = 3,
  ms_married = 4,
  ms_cohabiting = 5,
};

// Union end codes (reason_end).
enum reason_end_code : int32_t {
  end_in_force = 16,
  end_divorce = 2,
  end_widowhood = 3,
  end_cohab_dissolved = 4,
  end_cohab_to_marriage = 5,
  end_cohab_death = 6,
};

constexpr int MAXUYEARS = 200;
constexpr int MAXUMONTHS = 2400;
constexpr int MAXGROUPS = 60;  // group-indexed tables: entries 0..59, groups 1..59

struct transit_record {
  int32_t month = 0;
  int32_t from_group = 0;
  int32_t to_group = 0;
  transit_record* next = nullptr;  // next older record
};

// A person's extra variables. Most runs have none, so an empty set costs one
// pointer; a set keeps its length, a small whole number and so exact in a
// float, in front of its values.
class ExtraValues {
 public:
  ExtraValues() = default;
  ExtraValues(std::initializer_list<float> values) { assign(values.begin(), values.size()); }
  ExtraValues(const ExtraValues& other) { assign(other.begin(), other.size()); }
  ExtraValues& operator=(const ExtraValues& other) {
    if (this != &other) assign(other.begin(), other.size());
    return *this;
  }
  ExtraValues(ExtraValues&&) noexcept = default;
  ExtraValues& operator=(ExtraValues&&) noexcept = default;

  size_t size() const { return data_ ? static_cast<size_t>(data_[0]) : 0; }
  bool empty() const { return size() == 0; }
  const float* begin() const { return data_ ? data_.get() + 1 : nullptr; }
  const float* end() const { return begin() + size(); }
  float& operator[](size_t i) { return data_[i + 1]; }
  float operator[](size_t i) const { return data_[i + 1]; }
  // Grows to n values, the new ones set to fill; never shrinks.
  void resize(size_t n, float fill) {
    const size_t old = size();
    if (n <= old) return;
    std::unique_ptr<float[]> grown = std::make_unique<float[]>(n + 1);
    grown[0] = static_cast<float>(n);
    for (size_t i = 0; i < old; ++i) grown[i + 1] = data_[i + 1];
    for (size_t i = old; i < n; ++i) grown[i + 1] = fill;
    data_ = std::move(grown);
  }

 private:
  void assign(const float* values, size_t n) {
    if (n == 0) {
      data_.reset();
      return;
    }
    std::unique_ptr<float[]> copy = std::make_unique<float[]>(n + 1);
    copy[0] = static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) copy[i + 1] = values[i];
    data_ = std::move(copy);
  }
  std::unique_ptr<float[]> data_;
};

struct person {
  // The census and the kin tests read these of parents, partners and siblings
  // scattered over the whole list: kept together at the head of the record,
  // most records give them in one cache line.
  int32_t birthdate = 0;
  int32_t deathdate = 0;  // 0 while alive
  person* mother = nullptr;
  person* father = nullptr;
  person* elder_sib_mother = nullptr;
  person* elder_sib_father = nullptr;
  marriage* last_marriage = nullptr;
  person* last_child = nullptr;
  int32_t sex = 99;  // 0 male, 1 female; 99 not yet set
  int32_t id = 0;

  int32_t group = 0;
  int32_t next_event = 0;
  int32_t mqueue_since = 0;
  int32_t mstatus = 0;
  double fmult = 1.0;
  double tmult = 1.0;
  double dmult = 1.0;
  int32_t pointer_type = 0;        // 2 while on the event queue
  int32_t mqueue_state = 0;        // 2 while on a marriage queue
  int32_t mqueue_index = -1;       // slot in the marriage queue of its sex
  int32_t event_queue_index = -1;  // slot in its event bucket
  queue_element* event_bucket = nullptr;
  ExtraValues extra;                          // extra variables by position
  transit_record* transit_history = nullptr;  // most recent first
};

// The integers stand together so that the record has no padding.
struct marriage {
  int32_t id = 0;
  int32_t start_date = 0;
  int32_t end_date = 0;
  int32_t reason_end = 0;
  person* wife = nullptr;
  person* husband = nullptr;
  marriage* husband_prior = nullptr;
  marriage* wife_prior = nullptr;
};

// A list of records whose addresses never change while it grows at the back.
template <typename Record>
using RecordList = std::deque<Record, ArenaAllocator<Record>>;

// Gives a record the defaults of a fresh person.
inline void initialize_person(person& p) {
  p = person();
}

// The population of one run: every person and union that ever existed, in
// list order (initial records in file order, then new ones in order of creation).
struct Population {
  RecordList<person> persons;
  RecordList<marriage> marriages;
  RecordList<transit_record> transits;  // storage for every transit_record
  int32_t last_person_id = 0;
  std::array<int32_t, MAXGROUPS> size_of_pop{};  // 0: all living; g: living in group g
  int32_t last_event_date = 0;
  int32_t numgroups_in_ipop = 0;
  // Whether kin can be found through the chains of children and unions
  // (population/kin_chains.h); false until the population is checked, and
  // made false by a union that could break it.
  bool kin_chains_complete = false;

  person* person0() { return persons.empty() ? nullptr : &persons.front(); }
  person* last_person() { return persons.empty() ? nullptr : &persons.back(); }
  marriage* marriage0() { return marriages.empty() ? nullptr : &marriages.front(); }
  marriage* last_marriage() { return marriages.empty() ? nullptr : &marriages.back(); }
};

// Whether c belongs to the chain of children of `parent` (the chain ends at a
// child not of `parent`), and the next child on that chain after c: a child
// hangs on its mother's chain by elder_sib_mother, on its father's by
// elder_sib_father.
inline bool child_of(const person* parent, const person* c) {
  return c->mother == parent || c->father == parent;
}
inline const person* next_child(const person* parent, const person* c) {
  return c->mother == parent ? c->elder_sib_mother : c->elder_sib_father;
}

// A woman's number of children (the chain from last_child through elder_sib_mother).
inline int parity_of(const person& p) {
  int n = 0;
  for (const person* c = p.last_child; c != nullptr; c = c->elder_sib_mother) ++n;
  return n;
}

}  // namespace tamrel

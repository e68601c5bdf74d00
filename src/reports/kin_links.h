// The links between relatives that the kin census follows, and the ages it
// counts in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/prefetch.h"
#include "base/shared_field.h"
#include "types/census_tallies.h"
#include "types/records.h"

namespace tamrel {
namespace census_kin {

constexpr int kMale = 0;
constexpr int kFemale = 1;
constexpr int kAgedFrom = 840;  // 70 years
constexpr int kAgedTo = 1019;   // 84 years and 11 months
constexpr int kChildTo = 215;   // 17 years and 11 months

inline bool valid_sex(int sex) {
  return sex == kMale || sex == kFemale;
}

// The population as it stood when a census was taken. A census taken in the
// background reads records that the run goes on changing; the run dates every
// change with the month it makes it in, never earlier than the census, so
// what stood at the census is what is dated before `newer`: a death, a birth,
// a union or the end of one dated `newer` or later is undone here.
//
// Kin links follow the role a relative plays (a mother's children hang on
// elder_sib_mother, her partner is the husband of her last union); whether
// that union is still in force, or the partner alive, does not matter for
// them.
class KinAt {
 public:
  explicit KinAt(int64_t newer = kNothingNewer) : newer_(newer) {}

  bool alive(const person* p) const {
    if (p == nullptr) return false;
    const int32_t died = read_published(p->deathdate);
    return died == 0 || died >= newer_;
  }
  // The head of p's chain of children; `p` is the mother or father of each.
  const person* last_child(const person* p) const {
    const person* c = read_published(p->last_child);
    while (c != nullptr && c->birthdate >= newer_) {
      c = next_child(p, c);
    }
    return c;
  }
  const marriage* last_union(const person* p) const {
    const marriage* u = read_published(p->last_marriage);
    while (u != nullptr && u->start_date >= newer_) {
      u = u->husband == p ? u->husband_prior : u->wife_prior;
    }
    return u;
  }
  bool in_force(const marriage* u) const {
    return read_published(u->reason_end) == end_in_force || u->end_date >= newer_;
  }

  const person* partner_of_woman(const person* w) const {
    const marriage* u = w != nullptr ? last_union(w) : nullptr;
    return u != nullptr ? u->husband : nullptr;
  }
  const person* partner_of_man(const person* m) const {
    const marriage* u = m != nullptr ? last_union(m) : nullptr;
    return u != nullptr ? u->wife : nullptr;
  }
  // The partner of a union still in force.
  const person* spouse_of(const person& p) const {
    const marriage* u = last_union(&p);
    if (u == nullptr || !in_force(u)) return nullptr;
    return p.sex == kFemale ? u->husband : u->wife;
  }
  // A woman's last partner unless he is `other` (any partner when `other` is null).
  const person* other_partner_of_woman(const person* w, const person* other) const {
    const person* x = partner_of_woman(w);
    return x == other ? nullptr : x;
  }
  const person* other_partner_of_man(const person* m, const person* other) const {
    const person* x = partner_of_man(m);
    return x == other ? nullptr : x;
  }

 private:
  int64_t newer_;
};

// Requests the part of a record that the census reads: of a person, the
// dates only, the dates and parents, those and the last union, or all its
// links and sex (the default); of a union, its dates and partners (the links
// to earlier unions are read only when a union came after the census).
// Records are not aligned to cache lines, so a part may lie on two of them,
// and each line requested for nothing takes the place of one waited for.
constexpr std::size_t kDates = offsetof(person, mother);
constexpr std::size_t kParents = offsetof(person, elder_sib_mother);
constexpr std::size_t kUnion = offsetof(person, last_child);
constexpr std::size_t kLinks = offsetof(person, id);
inline void fetch(const person* p, std::size_t part = kLinks) {
  prefetch_head(p, part);
}
inline void fetch(const marriage* u) {
  prefetch_head(u, offsetof(marriage, husband_prior));
}

// For requests only: a person's last union and last child as the run left
// them. They differ from the census's only when the census is counted while
// the run goes on and the person has had a union or a child since, and
// reading them needs no record that has not been requested yet.
inline const marriage* latest_union(const person* p) {
  return read_published(p->last_marriage);
}
inline const person* latest_child(const person* p) {
  return read_published(p->last_child);
}

inline const person* mother_of(const person* p) {
  return p != nullptr ? p->mother : nullptr;
}
inline const person* father_of(const person* p) {
  return p != nullptr ? p->father : nullptr;
}

// Requests the records of a relative's parents (the part `part` of each),
// and with fetch_links its last union.
inline void fetch_parents_of(const person* p, std::size_t part) {
  if (p == nullptr) return;
  fetch(p->mother, part);
  fetch(p->father, part);
}
inline void fetch_links(const person* p, std::size_t parents_part = kLinks) {
  if (p == nullptr) return;
  fetch_parents_of(p, parents_part);
  fetch(latest_union(p));
}

}  // namespace census_kin
}  // namespace tamrel

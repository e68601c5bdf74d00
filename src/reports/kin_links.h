// The links between relatives that the kin census follows, and the ages it
// counts in.
#pragma once

#include <cstdint>

#include "base/prefetch.h"
#include "types/records.h"

namespace tamrel {
namespace census_kin {

constexpr int kMale = 0;
constexpr int kFemale = 1;
constexpr int kAgedFrom = 840;  // 70 years
constexpr int kAgedTo = 1019;   // 84 years and 11 months
constexpr int kChildTo = 215;   // 17 years and 11 months

inline bool alive(const person* p) {
  return p != nullptr && p->deathdate == 0;
}
inline bool valid_sex(int sex) {
  return sex == kMale || sex == kFemale;
}

// Kin links follow the role a relative plays (a mother's children hang on
// elder_sib_mother, her partner is the husband of her last union); whether
// that union is still in force, or the partner alive, does not matter here.
inline const person* partner_of_woman(const person* w) {
  return (w != nullptr && w->last_marriage != nullptr) ? w->last_marriage->husband : nullptr;
}
inline const person* partner_of_man(const person* m) {
  return (m != nullptr && m->last_marriage != nullptr) ? m->last_marriage->wife : nullptr;
}
// The partner of a union still in force.
inline const person* spouse_of(const person& p) {
  const marriage* m = p.last_marriage;
  if (m == nullptr || m->reason_end != end_in_force) return nullptr;
  return p.sex == kFemale ? m->husband : m->wife;
}
// A woman's last partner unless he is `other` (any partner when `other` is null).
inline const person* other_partner_of_woman(const person* w, const person* other) {
  const person* x = partner_of_woman(w);
  return x == other ? nullptr : x;
}
inline const person* other_partner_of_man(const person* m, const person* other) {
  const person* x = partner_of_man(m);
  return x == other ? nullptr : x;
}
inline const person* mother_of(const person* p) {
  return p != nullptr ? p->mother : nullptr;
}
inline const person* father_of(const person* p) {
  return p != nullptr ? p->father : nullptr;
}

// Requests the records of a relative's parents and last union.
inline void fetch_links(const person* p) {
  if (p == nullptr) return;
  prefetch(p->mother);
  prefetch(p->father);
  prefetch(p->last_marriage);
}

}  // namespace census_kin
}  // namespace tamrel

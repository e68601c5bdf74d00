// The aged half of the kin census: for each living person, the relatives
// aged 70 to 84 among its spouse, parents, grandparents, step-parents and
// step-grandparents, by the relative's sex.
#include <cstddef>
#include <initializer_list>

#include "reports/census_work.h"
#include "reports/kin_links.h"
#include "reports/visit_ahead.h"

namespace tamrel {
namespace {

using namespace census_kin;

// Each relative's record is requested for the part the visit reads: the
// grandparents for their age and last union; the grandparents' and
// step-grandparents' partners and the step-parents' parents for their age
// only.
void aged_stage(const KinAt& at, unsigned k, const person& q) {
  // Each stage follows pointers held in records that a lower-numbered stage requested, as case 1
  // reads the husband or wife from the union fetched in case 0. A fetch moved to an earlier stage
  // would read its record before it was requested.
  const person* M = q.mother;
  const person* F = q.father;
  switch (k) {
    case 0:
      fetch(M, kUnion);
      fetch(F, kUnion);
      fetch(latest_union(&q));
      break;
    case 1:
      fetch_links(M, kUnion);
      fetch_links(F, kUnion);
      if (const marriage* u = latest_union(&q)) fetch(q.sex == kFemale ? u->husband : u->wife);
      break;
    case 2:
      if (M != nullptr) {
        fetch(at.partner_of_woman(M), kParents);
        if (M->mother != nullptr) fetch(latest_union(M->mother));
        if (M->father != nullptr) fetch(latest_union(M->father));
      }
      if (F != nullptr) {
        fetch(at.partner_of_man(F), kParents);
        if (F->mother != nullptr) fetch(latest_union(F->mother));
        if (F->father != nullptr) fetch(latest_union(F->father));
      }
      break;
    default:
      if (M != nullptr) {
        fetch_parents_of(at.partner_of_woman(M), kDates);
        fetch(at.partner_of_woman(M->mother), kDates);
        fetch(at.partner_of_man(M->father), kDates);
      }
      if (F != nullptr) {
        fetch_parents_of(at.partner_of_man(F), kDates);
        fetch(at.partner_of_woman(F->mother), kDates);
        fetch(at.partner_of_man(F->father), kDates);
      }
      break;
  }
}

// Counts ties, not people: a woman of 75 with three living children among those visited adds 3 to
// a[kFemale][2], one for each child.
void aged_visit(const KinAt& at, int32_t month, const person& p, AgedCounts& a) {
  // A missing relative adds nothing, so the lookups below may hand over null. Both age limits are
  // inclusive and in months.
  auto add = [month, &a](const person* r, int sex, int slot) {
    if (r == nullptr) return;
    const int age = month - r->birthdate;
    if (age >= kAgedFrom && age <= kAgedTo) a[sex][slot]++;
  };
  // The sexes of p and of the spouse come from their records and index the tally, so they are
  // checked first; the other kin get a fixed sex from the link that leads to them.
  if (valid_sex(p.sex)) add(&p, p.sex, 0);
  const person* sp = at.spouse_of(p);
  if (sp != nullptr && valid_sex(sp->sex)) add(sp, sp->sex, 1);

  const person* M = p.mother;
  const person* F = p.father;
  add(M, kFemale, 2);
  add(F, kMale, 2);

  // Each step-parent is reached through the parent on record: with no mother there is no
  // step-father, whoever the father is.
  const person* step_father = M != nullptr ? at.other_partner_of_woman(M, F) : nullptr;
  const person* step_mother = F != nullptr ? at.other_partner_of_man(F, M) : nullptr;
  add(step_father, kMale, 3);
  add(step_mother, kFemale, 3);

  const person* FM = mother_of(F);
  const person* FF = father_of(F);
  const person* MM = mother_of(M);
  const person* MF = father_of(M);
  // Slots follow a_tally_to_string: the father's parents go to 4, printed as BSONBKID, and the
  // mother's to 5, printed as BDAUBKID.
  add(FM, kFemale, 4);
  add(FF, kMale, 4);
  add(MM, kFemale, 5);
  add(MF, kMale, 5);

  add(mother_of(step_father), kFemale, 6);
  add(father_of(step_father), kMale, 6);
  add(mother_of(step_mother), kFemale, 7);
  add(father_of(step_mother), kMale, 7);

  if (FM != nullptr) add(at.other_partner_of_woman(FM, FF), kMale, 8);
  if (FF != nullptr) add(at.other_partner_of_man(FF, FM), kFemale, 8);
  if (MM != nullptr) add(at.other_partner_of_woman(MM, MF), kMale, 9);
  if (MF != nullptr) add(at.other_partner_of_man(MF, MM), kFemale, 9);
}

}  // namespace

void count_aged_kin(const CensusAt& c, const person* const* from, const person* const* to,
                    AgedCounts& a) {
  const KinAt at(c.newer);
  // The stages leave the counts alone. aged_visit adds to what `a` already holds, so one tally can
  // take piece after piece.
  visit_ahead(
      from, to, [&at](unsigned k, const person& q) { aged_stage(at, k, q); },
      [&at, &c, &a](const person& p) { aged_visit(at, c.month, p, a); });
}

}  // namespace tamrel

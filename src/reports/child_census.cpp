// The child half of the kin census: for each living child under 18, its
// living spouse, parents, step-parents, siblings, grandparents, aunts and
// uncles and great-grandparents, by the child's sex.
#include <cstddef>
#include <initializer_list>

#include "reports/census_work.h"
#include "reports/kin_links.h"
#include "reports/visit_ahead.h"

namespace tamrel {
namespace {

using namespace census_kin;

// Living children of `x` other than `skip`, split by whether their other
// parent is `match` (into `same`) or not (into `other`); `mothers`: x's chain
// as a mother, else as a father.
struct ChainCount {
  int32_t same = 0;
  int32_t other = 0;
};
ChainCount count_children(const KinAt& at, const person* x, bool mothers, const person* skip,
                          const person* match) {
  ChainCount n;
  if (x == nullptr) return n;
  for (const person* c = at.last_child(x); c != nullptr;
       c = mothers ? c->elder_sib_mother : c->elder_sib_father) {
    if (c == skip || !at.alive(c)) continue;
    if ((mothers ? c->father : c->mother) == match) {
      ++n.same;
    } else {
      ++n.other;
    }
  }
  return n;
}
constexpr bool kMothers = true;
constexpr bool kFathers = false;

// Living full siblings of `x` through both of its parents, when both are known.
int32_t full_siblings_of(const KinAt& at, const person* x) {
  if (x == nullptr || x->father == nullptr || x->mother == nullptr) return 0;
  return count_children(at, x->father, kFathers, x, x->mother).same;
}

// Each relative's record is requested for the part the visit reads: whether
// step-grandparents, great-grandparents and the grandparents' partners are
// living, and a child in a chain of siblings up to its links to the next.
constexpr std::size_t kSibling = offsetof(person, last_marriage);

void fetch_second_child(const KinAt& at, const person* x, bool mothers) {
  if (x == nullptr) return;
  if (const person* c = at.last_child(x)) {
    fetch(mothers ? c->elder_sib_mother : c->elder_sib_father, kSibling);
  }
}

// The child after the second in x's chain, from the second requested before.
void fetch_third_child(const KinAt& at, const person* x, bool mothers) {
  if (x == nullptr) return;
  const person* c = at.last_child(x);
  if (c != nullptr) c = mothers ? c->elder_sib_mother : c->elder_sib_father;
  if (c != nullptr) fetch(mothers ? c->elder_sib_mother : c->elder_sib_father, kSibling);
}

void child_stage(const KinAt& at, unsigned k, const person& q) {
  const person* M = q.mother;
  const person* F = q.father;
  switch (k) {
    case 0:
      fetch(M);
      fetch(F);
      fetch(latest_union(&q));
      break;
    case 1:
      if (const marriage* u = latest_union(&q)) {
        fetch(q.sex == kFemale ? u->husband : u->wife, kDates);
      }
      for (const person* x : {M, F}) {
        if (x == nullptr) continue;
        fetch_links(x);
        fetch(latest_child(x), kSibling);
      }
      break;
    case 2:
      fetch(at.partner_of_woman(M), kParents);
      fetch(at.partner_of_man(F), kParents);
      fetch_second_child(at, M, kMothers);
      fetch_second_child(at, F, kFathers);
      for (const person* g : {mother_of(F), father_of(F), mother_of(M), father_of(M)}) {
        if (g == nullptr) continue;
        fetch(g->mother, kDates);
        fetch(g->father);
        fetch(latest_union(g));
        fetch(latest_child(g), kSibling);
      }
      break;
    case 3: {
      fetch_parents_of(at.partner_of_woman(M), kDates);
      fetch_parents_of(at.partner_of_man(F), kDates);
      const person* FM = mother_of(F);
      const person* FF = father_of(F);
      const person* MM = mother_of(M);
      const person* MF = father_of(M);
      fetch(at.partner_of_woman(FM), kDates);
      fetch(at.partner_of_man(FF), kDates);
      fetch(at.partner_of_woman(MM), kDates);
      fetch(at.partner_of_man(MF), kDates);
      fetch_second_child(at, FM, kMothers);
      fetch_second_child(at, MM, kMothers);
      fetch_second_child(at, FF, kFathers);
      fetch_second_child(at, MF, kFathers);
      for (const person* g : {FM, FF, MM, MF}) {
        if (g != nullptr && g->father != nullptr) fetch(latest_child(g->father), kSibling);
      }
      break;
    }
    default: {
      fetch_third_child(at, M, kMothers);
      fetch_third_child(at, F, kFathers);
      const person* FM = mother_of(F);
      const person* FF = father_of(F);
      const person* MM = mother_of(M);
      const person* MF = father_of(M);
      fetch_third_child(at, FM, kMothers);
      fetch_third_child(at, MM, kMothers);
      fetch_third_child(at, FF, kFathers);
      fetch_third_child(at, MF, kFathers);
      for (const person* g : {FM, FF, MM, MF}) {
        if (g != nullptr && g->father != nullptr) fetch_second_child(at, g->father, kFathers);
      }
      break;
    }
  }
}

void child_visit(const KinAt& at, const person& p, ChildCounts& c_all) {
  auto& c = c_all[static_cast<std::size_t>(p.sex)];
  auto count = [&c, &at](int slot, const person* kin) {
    if (at.alive(kin)) c[slot]++;
  };

  const person* M = p.mother;
  const person* F = p.father;
  const person* FM = mother_of(F);
  const person* FF = father_of(F);
  const person* MM = mother_of(M);
  const person* MF = father_of(M);
  // A step-parent is still a link to his or her own parents after death.
  const person* step_father = M != nullptr ? at.other_partner_of_woman(M, F) : nullptr;
  const person* step_mother = F != nullptr ? at.other_partner_of_man(F, M) : nullptr;

  c[0]++;
  count(1, at.spouse_of(p));
  count(2, F);
  count(3, M);
  count(4, step_father);
  count(5, step_mother);

  // The mother's other children: full siblings when the father is known and
  // theirs too, half-siblings otherwise; then the father's children by other
  // mothers.
  if (M != nullptr) {
    const ChainCount sibs = count_children(at, M, kMothers, &p, F);
    if (F != nullptr) {
      c[6] += sibs.same;
      c[8] += sibs.other;
    } else {
      c[8] += sibs.same + sibs.other;
    }
  }
  c[7] += count_children(at, F, kFathers, nullptr, M).other;

  count(9, FF);
  count(10, FM);
  count(11, MF);
  count(12, MM);
  if (FM != nullptr) count(13, at.other_partner_of_woman(FM, FF));
  if (FF != nullptr) count(14, at.other_partner_of_man(FF, FM));
  if (MM != nullptr) count(15, at.other_partner_of_woman(MM, MF));
  if (MF != nullptr) count(16, at.other_partner_of_man(MF, MM));

  count(17, father_of(step_father));
  count(18, mother_of(step_father));
  count(19, father_of(step_mother));
  count(20, mother_of(step_mother));

  count(21, father_of(FF));
  count(22, mother_of(FF));
  count(23, father_of(FM));
  count(24, mother_of(FM));
  count(25, father_of(MF));
  count(26, mother_of(MF));
  count(27, father_of(MM));
  count(28, mother_of(MM));

  // Aunts and uncles on the father's side: full siblings of F and the
  // half-siblings through his father, then those through his mother (all of
  // hers when his father is unknown); then the same on the mother's side.
  const ChainCount ff = count_children(at, FF, kFathers, F, FM);
  c[29] += ff.same;
  c[30] += ff.other;
  const ChainCount fm = count_children(at, FM, kMothers, F, FF);
  c[31] += FF == nullptr ? fm.same + fm.other : fm.other;
  const ChainCount mf = count_children(at, MF, kFathers, M, MM);
  c[32] += mf.same;
  c[33] += mf.other;
  const ChainCount mm = count_children(at, MM, kMothers, M, MF);
  c[34] += MF == nullptr ? mm.same + mm.other : mm.other;

  // Full siblings of each grandparent (great-aunts and great-uncles).
  c[35] += full_siblings_of(at, FF);
  c[36] += full_siblings_of(at, FM);
  c[37] += full_siblings_of(at, MF);
  c[38] += full_siblings_of(at, MM);
}

}  // namespace

void count_child_kin(const CensusAt& c, const person* const* from, const person* const* to,
                     ChildCounts& counts) {
  const KinAt at(c.newer);
  visit_ahead<kStages + 1>(
      from, to, [&at](unsigned k, const person& q) { child_stage(at, k, q); },
      [&at, &counts](const person& p) { child_visit(at, p, counts); });
}

}  // namespace tamrel

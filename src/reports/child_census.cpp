// The child half of the kin census: for each living child under 18, its
// living spouse, parents, step-parents, siblings, grandparents, aunts and
// uncles and great-grandparents, by the child's sex.
#include <cstddef>
#include <initializer_list>

#include "base/prefetch.h"
#include "reports/census.h"
#include "reports/kin_links.h"
#include "reports/split_work.h"
#include "reports/visit_ahead.h"
#include "state/sim.h"

namespace tamrel {
namespace {

using namespace census_kin;

// Living children of a woman other than `skip` that pass `keep`.
template <typename Keep>
int count_mothers_children(const person* w, const person* skip, Keep keep) {
  int n = 0;
  if (w == nullptr) return 0;
  for (const person* c = w->last_child; c != nullptr; c = c->elder_sib_mother) {
    if (c != skip && c->deathdate == 0 && keep(c)) ++n;
  }
  return n;
}
template <typename Keep>
int count_fathers_children(const person* m, const person* skip, Keep keep) {
  int n = 0;
  if (m == nullptr) return 0;
  for (const person* c = m->last_child; c != nullptr; c = c->elder_sib_father) {
    if (c != skip && c->deathdate == 0 && keep(c)) ++n;
  }
  return n;
}
// Living children of a man other than `skip`, split by whether their mother
// is `mother`: one walk of the chain for two slots.
inline void split_fathers_children(const person* m, const person* skip, const person* mother,
                                   int32_t& same, int32_t& other) {
  if (m == nullptr) return;
  for (const person* c = m->last_child; c != nullptr; c = c->elder_sib_father) {
    if (c == skip || c->deathdate != 0) continue;
    if (c->mother == mother) {
      ++same;
    } else {
      ++other;
    }
  }
}

// Living full siblings of `x` through both of its parents, when both are known.
int full_siblings_of(const person* x) {
  if (x == nullptr || x->father == nullptr || x->mother == nullptr) return 0;
  const person* mom = x->mother;
  return count_fathers_children(x->father, x, [mom](const person* c) { return c->mother == mom; });
}

void child_stage(unsigned k, const person& q) {
  const person* M = q.mother;
  const person* F = q.father;
  switch (k) {
    case 0:
      prefetch(M);
      prefetch(F);
      prefetch(q.last_marriage);
      break;
    case 1:
      if (q.last_marriage != nullptr) {
        prefetch(q.last_marriage->husband);
        prefetch(q.last_marriage->wife);
      }
      for (const person* x : {M, F}) {
        if (x == nullptr) continue;
        fetch_links(x);
        prefetch(x->last_child);
      }
      break;
    case 2:
      if (M != nullptr) {
        prefetch(partner_of_woman(M));
        if (M->last_child != nullptr) prefetch(M->last_child->elder_sib_mother);
      }
      if (F != nullptr) {
        prefetch(partner_of_man(F));
        if (F->last_child != nullptr) prefetch(F->last_child->elder_sib_father);
      }
      for (const person* g : {mother_of(F), father_of(F), mother_of(M), father_of(M)}) {
        if (g == nullptr) continue;
        fetch_links(g);
        prefetch(g->last_child);
      }
      break;
    default: {
      fetch_links(partner_of_woman(M));
      fetch_links(partner_of_man(F));
      const person* FM = mother_of(F);
      const person* FF = father_of(F);
      const person* MM = mother_of(M);
      const person* MF = father_of(M);
      prefetch(partner_of_woman(FM));
      prefetch(partner_of_man(FF));
      prefetch(partner_of_woman(MM));
      prefetch(partner_of_man(MF));
      if (FM != nullptr && FM->last_child != nullptr) prefetch(FM->last_child->elder_sib_mother);
      if (MM != nullptr && MM->last_child != nullptr) prefetch(MM->last_child->elder_sib_mother);
      if (FF != nullptr && FF->last_child != nullptr) prefetch(FF->last_child->elder_sib_father);
      if (MF != nullptr && MF->last_child != nullptr) prefetch(MF->last_child->elder_sib_father);
      for (const person* g : {FM, FF, MM, MF}) {
        if (g != nullptr && g->father != nullptr) prefetch(g->father->last_child);
      }
      break;
    }
  }
}

// The records [from, to) of the list.
void child_tally(const Population& pop, int32_t month, std::size_t from, std::size_t to,
                 ChildCounts& c_all) {
  auto keep = [month](const person& p) {
    return p.deathdate == 0 && month - p.birthdate <= kChildTo && valid_sex(p.sex);
  };
  auto visit = [&c_all](const person& p) {
    auto& c = c_all[static_cast<std::size_t>(p.sex)];
    auto count = [&c](int slot, const person* kin) {
      if (alive(kin)) c[slot]++;
    };

    const person* M = p.mother;
    const person* F = p.father;
    const person* FM = mother_of(F);
    const person* FF = father_of(F);
    const person* MM = mother_of(M);
    const person* MF = father_of(M);
    // A step-parent is still a link to his or her own parents after death.
    const person* step_father = M != nullptr ? other_partner_of_woman(M, F) : nullptr;
    const person* step_mother = F != nullptr ? other_partner_of_man(F, M) : nullptr;

    c[0]++;
    count(1, spouse_of(p));
    count(2, F);
    count(3, M);
    count(4, step_father);
    count(5, step_mother);

    // The mother's other children: full siblings when the father is known and
    // theirs too, half-siblings otherwise.
    if (M != nullptr) {
      for (const person* k = M->last_child; k != nullptr; k = k->elder_sib_mother) {
        if (k == &p || k->deathdate != 0) continue;
        if (F != nullptr && k->father == F) {
          c[6]++;
        } else {
          c[8]++;
        }
      }
    }
    c[7] += count_fathers_children(F, nullptr, [M](const person* k) { return k->mother != M; });

    count(9, FF);
    count(10, FM);
    count(11, MF);
    count(12, MM);
    if (FM != nullptr) count(13, other_partner_of_woman(FM, FF));
    if (FF != nullptr) count(14, other_partner_of_man(FF, FM));
    if (MM != nullptr) count(15, other_partner_of_woman(MM, MF));
    if (MF != nullptr) count(16, other_partner_of_man(MF, MM));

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
    // half-siblings through his father, then those through his mother.
    split_fathers_children(FF, F, FM, c[29], c[30]);
    c[31] += count_mothers_children(
        FM, F, [FF](const person* k) { return FF == nullptr || k->father != FF; });
    split_fathers_children(MF, M, MM, c[32], c[33]);
    c[34] += count_mothers_children(
        MM, M, [MF](const person* k) { return MF == nullptr || k->father != MF; });

    // Full siblings of each grandparent (great-aunts and great-uncles).
    c[35] += full_siblings_of(FF);
    c[36] += full_siblings_of(FM);
    c[37] += full_siblings_of(MF);
    c[38] += full_siblings_of(MM);
  };
  const auto& persons = pop.persons;
  visit_ahead(persons.begin() + static_cast<std::ptrdiff_t>(from),
              persons.begin() + static_cast<std::ptrdiff_t>(to), keep, child_stage, visit);
}

}  // namespace

void child_census(Sim& s) {
  CensusTallies& t = s.census;
  const Population& pop = s.pop;
  const auto& persons = pop.persons;
  const int32_t month = s.current_month;

  // A record too old to be a child stays so; skip the run of them at the head
  // of the list, which grows with every census.
  if (persons.empty() || &persons.front() != t.child_from_first || month < t.child_from_month ||
      t.child_from > persons.size()) {
    t.child_from = 0;
  }
  while (t.child_from < persons.size() && month - persons[t.child_from].birthdate > kChildTo) {
    ++t.child_from;
  }
  t.child_from_month = month;
  t.child_from_first = persons.empty() ? nullptr : &persons.front();

  t.c_tally = split_and_sum<ChildCounts>(
      s.opt.threads, t.child_from, persons.size(),
      [&pop, month](std::size_t from, std::size_t to, ChildCounts& part) {
        child_tally(pop, month, from, to, part);
      });
}

}  // namespace tamrel

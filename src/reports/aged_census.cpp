// The aged half of the kin census: for each living person, the relatives
// aged 70 to 84 among its spouse, parents, grandparents, step-parents and
// step-grandparents, by the relative's sex.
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

void aged_stage(unsigned k, const person& q) {
  const person* M = q.mother;
  const person* F = q.father;
  switch (k) {
    case 0:
      prefetch(M);
      prefetch(F);
      prefetch(q.last_marriage);
      break;
    case 1:
      fetch_links(M);
      fetch_links(F);
      if (q.last_marriage != nullptr) {
        prefetch(q.last_marriage->husband);
        prefetch(q.last_marriage->wife);
      }
      break;
    case 2:
      if (M != nullptr) {
        prefetch(partner_of_woman(M));
        prefetch(M->mother != nullptr ? M->mother->last_marriage : nullptr);
        prefetch(M->father != nullptr ? M->father->last_marriage : nullptr);
      }
      if (F != nullptr) {
        prefetch(partner_of_man(F));
        prefetch(F->mother != nullptr ? F->mother->last_marriage : nullptr);
        prefetch(F->father != nullptr ? F->father->last_marriage : nullptr);
      }
      break;
    default:
      if (M != nullptr) {
        fetch_links(partner_of_woman(M));
        prefetch(partner_of_woman(M->mother));
        prefetch(partner_of_man(M->father));
      }
      if (F != nullptr) {
        fetch_links(partner_of_man(F));
        prefetch(partner_of_woman(F->mother));
        prefetch(partner_of_man(F->father));
      }
      break;
  }
}

// The records [from, to) of the list.
void aged_tally(const Population& pop, int32_t month, std::size_t from, std::size_t to,
                AgedCounts& a) {
  auto add = [month, &a](const person* r, int sex, int slot) {
    if (r == nullptr) return;
    const int age = month - r->birthdate;
    if (age >= kAgedFrom && age <= kAgedTo) a[sex][slot]++;
  };
  auto visit = [&add](const person& p) {
    if (valid_sex(p.sex)) add(&p, p.sex, 0);
    const person* sp = spouse_of(p);
    if (sp != nullptr && valid_sex(sp->sex)) add(sp, sp->sex, 1);

    const person* M = p.mother;
    const person* F = p.father;
    add(M, kFemale, 2);
    add(F, kMale, 2);

    const person* step_father = M != nullptr ? other_partner_of_woman(M, F) : nullptr;
    const person* step_mother = F != nullptr ? other_partner_of_man(F, M) : nullptr;
    add(step_father, kMale, 3);
    add(step_mother, kFemale, 3);

    const person* FM = mother_of(F);
    const person* FF = father_of(F);
    const person* MM = mother_of(M);
    const person* MF = father_of(M);
    add(FM, kFemale, 4);
    add(FF, kMale, 4);
    add(MM, kFemale, 5);
    add(MF, kMale, 5);

    add(mother_of(step_father), kFemale, 6);
    add(father_of(step_father), kMale, 6);
    add(mother_of(step_mother), kFemale, 7);
    add(father_of(step_mother), kMale, 7);

    if (FM != nullptr) add(other_partner_of_woman(FM, FF), kMale, 8);
    if (FF != nullptr) add(other_partner_of_man(FF, FM), kFemale, 8);
    if (MM != nullptr) add(other_partner_of_woman(MM, MF), kMale, 9);
    if (MF != nullptr) add(other_partner_of_man(MF, MM), kFemale, 9);
  };
  const auto& persons = pop.persons;
  visit_ahead(
      persons.begin() + static_cast<std::ptrdiff_t>(from),
      persons.begin() + static_cast<std::ptrdiff_t>(to),
      [](const person& p) { return p.deathdate == 0; }, aged_stage, visit);
}

}  // namespace

void census(Sim& s) {
  const Population& pop = s.pop;
  const int32_t month = s.current_month;
  s.census.a_tally =
      split_and_sum<AgedCounts>(s.opt.threads, 0, pop.persons.size(),
                                [&pop, month](std::size_t from, std::size_t to, AgedCounts& part) {
                                  aged_tally(pop, month, from, to, part);
                                });
}

}  // namespace tamrel

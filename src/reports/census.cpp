#include "reports/census.h"

#include <array>
#include <cstddef>
#include <initializer_list>

#include "base/prefetch.h"
#include "reports/split_work.h"
#include "state/sim.h"

namespace tamrel {

const char* const a_tally_to_string[kAgedCategories] = {
    "SELF",     "SPOU",     "BKID",     "SKID",     "BSONBKID",
    "BDAUBKID", "BSONSKID", "BDAUSKID", "SSONBKID", "SDAUBKID"};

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

inline void fetch_links(const person* p) {
  if (p == nullptr) return;
  prefetch(p->mother);
  prefetch(p->father);
  prefetch(p->last_marriage);
}

// Both halves spend their time waiting for the records of relatives, which
// lie anywhere in a list far larger than the caches, each link found only by
// reading the record before it. So the persons to visit are taken a window
// ahead, and each is given kStages chances to request its relatives' records
// one generation further, kStep visits apart; by its own visit most of them
// have arrived. The visit itself is the plain computation, so the tallies do
// not depend on the window.
constexpr unsigned kStep = 4;
constexpr unsigned kStages = 4;
constexpr unsigned kWindow = kStep * kStages;

template <typename It, typename Keep, typename Stage, typename Visit>
void visit_ahead(It it, It end, Keep keep, Stage stage, Visit visit) {
  std::array<const person*, kWindow> ring{};
  unsigned head = 0;
  unsigned count = 0;
  for (;;) {
    while (count < kWindow && it != end) {
      const person& q = *it;
      ++it;
      if (!keep(q)) continue;
      ring[(head + count) % kWindow] = &q;
      ++count;
      stage(0, q);
    }
    if (count == 0) return;
    for (unsigned k = 1; k < kStages; ++k) {
      const unsigned d = kWindow - 1 - k * kStep;
      if (d < count) stage(k, *ring[(head + d) % kWindow]);
    }
    visit(*ring[head]);
    head = (head + 1) % kWindow;
    --count;
  }
}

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

using AgedCounts = std::array<std::array<int32_t, kAgedCategories>, 2>;
using ChildCounts = std::array<std::array<int32_t, kChildCategories>, 2>;

// The aged half over the records [from, to) of the list.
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

// The child half over the records [from, to) of the list.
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

void census(Sim& s) {
  const Population& pop = s.pop;
  const int32_t month = s.current_month;
  const AgedCounts a =
      split_and_sum<AgedCounts>(s.opt.threads, 0, pop.persons.size(),
                                [&pop, month](std::size_t from, std::size_t to, AgedCounts& part) {
                                  aged_tally(pop, month, from, to, part);
                                });
  s.census.a_tally = a;
}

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

void write_census(Sim& s, std::FILE* file, int year) {
  census(s);
  if (file == nullptr) {
    child_census(s);
    return;
  }
  const auto& a = s.census.a_tally;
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

  child_census(s);
  const auto& c = s.census.c_tally;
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

}  // namespace tamrel

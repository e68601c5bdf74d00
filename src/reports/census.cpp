#include "reports/census.h"

#include "driver/sim.h"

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

class AgedCounter {
 public:
  AgedCounter(const Sim& s, CensusTallies& t) : month_(s.current_month), t_(t) {}
  void add(const person* r, int sex, int slot) {
    if (r == nullptr) return;
    const int age = month_ - r->birthdate;
    if (age >= kAgedFrom && age <= kAgedTo) t_.a_tally[sex][slot]++;
  }

 private:
  int32_t month_;
  CensusTallies& t_;
};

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

// Living full siblings of `x` through both of its parents, when both are known.
int full_siblings_of(const person* x) {
  if (x == nullptr || x->father == nullptr || x->mother == nullptr) return 0;
  const person* mom = x->mother;
  return count_fathers_children(x->father, x, [mom](const person* c) { return c->mother == mom; });
}

}  // namespace

void census(Sim& s) {
  CensusTallies& t = s.census;
  for (auto& row : t.a_tally) row.fill(0);
  AgedCounter aged(s, t);
  for (const person& p : s.pop.persons) {
    if (p.deathdate != 0) continue;
    if (valid_sex(p.sex)) aged.add(&p, p.sex, 0);
    const person* sp = spouse_of(p);
    if (sp != nullptr && valid_sex(sp->sex)) aged.add(sp, sp->sex, 1);

    const person* M = p.mother;
    const person* F = p.father;
    aged.add(M, kFemale, 2);
    aged.add(F, kMale, 2);

    const person* step_father = M != nullptr ? other_partner_of_woman(M, F) : nullptr;
    const person* step_mother = F != nullptr ? other_partner_of_man(F, M) : nullptr;
    aged.add(step_father, kMale, 3);
    aged.add(step_mother, kFemale, 3);

    const person* FM = mother_of(F);
    const person* FF = father_of(F);
    const person* MM = mother_of(M);
    const person* MF = father_of(M);
    aged.add(FM, kFemale, 4);
    aged.add(FF, kMale, 4);
    aged.add(MM, kFemale, 5);
    aged.add(MF, kMale, 5);

    aged.add(mother_of(step_father), kFemale, 6);
    aged.add(father_of(step_father), kMale, 6);
    aged.add(mother_of(step_mother), kFemale, 7);
    aged.add(father_of(step_mother), kMale, 7);

    if (FM != nullptr) aged.add(other_partner_of_woman(FM, FF), kMale, 8);
    if (FF != nullptr) aged.add(other_partner_of_man(FF, FM), kFemale, 8);
    if (MM != nullptr) aged.add(other_partner_of_woman(MM, MF), kMale, 9);
    if (MF != nullptr) aged.add(other_partner_of_man(MF, MM), kFemale, 9);
  }
}

void child_census(Sim& s) {
  CensusTallies& t = s.census;
  for (auto& row : t.c_tally) row.fill(0);
  for (const person& p : s.pop.persons) {
    if (p.deathdate != 0 || s.age_of(p) > kChildTo || !valid_sex(p.sex)) continue;
    int32_t* c = t.c_tally[p.sex].data();
    auto count = [c](int slot, const person* kin) {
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

    if (F != nullptr) {
      c[6] += count_mothers_children(M, &p, [F](const person* k) { return k->father == F; });
    }
    c[7] += count_fathers_children(F, nullptr, [M](const person* k) { return k->mother != M; });
    c[8] += count_mothers_children(
        M, &p, [F](const person* k) { return k->father == nullptr || k->father != F; });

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

    // Aunts and uncles on the father's side: full siblings of F, then the
    // half-siblings through his father and through his mother.
    c[29] += count_fathers_children(FF, F, [FM](const person* k) { return k->mother == FM; });
    c[30] += count_fathers_children(FF, F, [FM](const person* k) { return k->mother != FM; });
    c[31] += count_mothers_children(
        FM, F, [FF](const person* k) { return FF == nullptr || k->father != FF; });
    c[32] += count_fathers_children(MF, M, [MM](const person* k) { return k->mother == MM; });
    c[33] += count_fathers_children(MF, M, [MM](const person* k) { return k->mother != MM; });
    c[34] += count_mothers_children(
        MM, M, [MF](const person* k) { return MF == nullptr || k->father != MF; });

    // Full siblings of each grandparent (great-aunts and great-uncles).
    c[35] += full_siblings_of(FF);
    c[36] += full_siblings_of(FM);
    c[37] += full_siblings_of(MF);
    c[38] += full_siblings_of(MM);
  }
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

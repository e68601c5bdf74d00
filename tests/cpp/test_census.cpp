#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/shared_field.h"
#include "reports/census.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::TempDir;

constexpr int kMonth = 3000;
constexpr int kMale = 0;
constexpr int kFemale = 1;
constexpr int kAged = 900;  // 75 years
constexpr int kAdult = 400;

using AgedRow = std::array<int32_t, kAgedCategories>;
using ChildRow = std::array<int32_t, kChildCategories>;

// Builds families by hand: persons, their parents and children chains, and
// unions, linked the way the population files link them.
struct Family {
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();

  Family() { s->current_month = kMonth; }

  person* add(int sex, int age, bool alive = true) {
    person& p = s->pop.persons.emplace_back();
    p.id = static_cast<int>(s->pop.persons.size());
    p.sex = sex;
    p.group = 1;
    p.birthdate = kMonth - age;
    p.deathdate = alive ? 0 : kMonth - 1;
    return &p;
  }
  // Call for a parent's children oldest first: the chains run newest first.
  person* child_of(person* mother, person* father, int sex, int age, bool alive = true) {
    person* c = add(sex, age, alive);
    c->mother = mother;
    c->father = father;
    if (mother != nullptr) {
      c->elder_sib_mother = mother->last_child;
      mother->last_child = c;
    }
    if (father != nullptr) {
      c->elder_sib_father = father->last_child;
      father->last_child = c;
    }
    return c;
  }
  // Unions are made in time order; the last one made is each partner's most recent.
  void unite(person* husband, person* wife, int reason_end = end_in_force) {
    marriage& m = s->pop.marriages.emplace_back();
    m.id = static_cast<int>(s->pop.marriages.size());
    m.husband = husband;
    m.wife = wife;
    m.reason_end = reason_end;
    m.husband_prior = husband->last_marriage;
    m.wife_prior = wife->last_marriage;
    husband->last_marriage = &m;
    wife->last_marriage = &m;
  }
};

std::string named(const AgedRow& row) {
  std::string out;
  for (int k = 0; k < kAgedCategories; ++k) {
    out += std::string(a_tally_to_string[k]) + "=" + std::to_string(row[k]) + " ";
  }
  return out;
}

std::string named(const ChildRow& row) {
  std::string out;
  for (int k = 0; k < kChildCategories; ++k) {
    if (row[k] != 0) out += std::string(c_tally_to_string[k]) + "=" + std::to_string(row[k]) + " ";
  }
  return out;
}

// ---------------------------------------------------------------- aged census

TEST(AgedCensus, FamilyWithKnownCounts) {
  Family f;
  person* grandpa = f.add(kMale, 900);
  person* grandma = f.add(kFemale, 850);
  f.unite(grandpa, grandma);
  person* son = f.child_of(grandma, grandpa, kMale, 500);
  person* daughter = f.child_of(grandma, grandpa, kFemale, 480);
  f.child_of(grandma, grandpa, kMale, 450, false);
  person* wife = f.add(kFemale, 470);
  f.unite(son, wife);
  f.child_of(wife, son, kMale, 200);
  f.child_of(wife, son, kFemale, 180);
  f.child_of(wife, son, kMale, 100, false);
  person* son_in_law = f.add(kMale, 490);
  f.unite(son_in_law, daughter);
  f.child_of(daughter, son_in_law, kFemale, 150);
  f.add(kFemale, 1010);  // a widow with no recorded kin
  f.add(kMale, 1020);    // one month too old to count

  census(*f.s);
  //                        SELF SPOU BKID SKID BSONBKID BDAUBKID BSONSKID BDAUSKID SSONBKID
  //                        SDAUBKID
  const AgedRow men = {1, 1, 2, 0, 2, 1, 0, 0, 0, 0};
  const AgedRow women = {2, 1, 2, 0, 2, 1, 0, 0, 0, 0};
  EXPECT_EQ(f.s->census.a_tally[kMale], men) << named(f.s->census.a_tally[kMale]);
  EXPECT_EQ(f.s->census.a_tally[kFemale], women) << named(f.s->census.a_tally[kFemale]);
}

TEST(AgedCensus, EachRoleAlone) {
  struct Case {
    const char* what;
    void (*build)(Family&);
    AgedRow men;
    AgedRow women;
  } cases[] = {
      {"aged by age alone: 840 and 1019 in, 839 and 1020 out, the dead out",
       [](Family& f) {
         f.add(kFemale, 840);
         f.add(kFemale, 1020);
         f.add(kMale, 1019);
         f.add(kMale, 839);
         f.add(kMale, 900, false);
       },
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a spouse counts only while the union is in force",
       [](Family& f) {
         f.unite(f.add(kMale, kAged), f.add(kFemale, kAdult));
         f.unite(f.add(kMale, kAdult), f.add(kFemale, kAged), end_divorce);
       },
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a dead aged mother of a living son",
       [](Family& f) { f.child_of(f.add(kFemale, kAged, false), nullptr, kMale, 500); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a living aged father of a dead son",
       [](Family& f) { f.child_of(nullptr, f.add(kMale, kAged), kMale, 500, false); },
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the mother's last partner, divorced, when the father is unknown",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         f.unite(f.add(kMale, kAged), mother, end_divorce);
         f.child_of(mother, nullptr, kMale, 200);
       },
       {1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the mother's partner who is the father is no step-father",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         person* father = f.add(kMale, kAged);
         f.unite(father, mother);
         f.child_of(mother, father, kMale, 200);
       },
       {1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the father's last partner who is not the mother",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         person* father = f.add(kMale, kAdult);
         f.unite(father, mother, end_divorce);
         f.unite(father, f.add(kFemale, kAged));
         f.child_of(mother, father, kMale, 200);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"grandparents through a son, a couple",
       [](Family& f) {
         person* gm = f.add(kFemale, kAged);
         person* gp = f.add(kMale, kAged);
         f.unite(gp, gm);
         person* father = f.child_of(gm, gp, kMale, 500);
         f.child_of(nullptr, father, kFemale, 200);
       },
       {1, 1, 1, 0, 1, 0, 0, 0, 0, 0},
       {1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
      {"grandparents through a daughter",
       [](Family& f) {
         person* mother = f.child_of(f.add(kFemale, kAged), f.add(kMale, kAged), kFemale, 500);
         f.child_of(mother, nullptr, kFemale, 200);
       },
       {1, 0, 1, 0, 0, 1, 0, 0, 0, 0},
       {1, 0, 1, 0, 0, 1, 0, 0, 0, 0}},
      {"the parents of a step-father, one dead",
       [](Family& f) {
         person* step_father =
             f.child_of(f.add(kFemale, kAged), f.add(kMale, 1000, false), kMale, 500);
         person* mother = f.add(kFemale, kAdult);
         person* father = f.add(kMale, kAdult);
         f.unite(father, mother, end_divorce);
         f.unite(step_father, mother, end_divorce);
         f.child_of(mother, father, kFemale, 200);
       },
       {0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
       {1, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"the parents of a step-mother",
       [](Family& f) {
         person* step_mother = f.child_of(f.add(kFemale, kAged), f.add(kMale, kAged), kFemale, 500);
         person* father = f.add(kMale, kAdult);
         f.unite(father, step_mother, end_divorce);
         f.child_of(f.add(kFemale, kAdult), father, kMale, 200);
       },
       {1, 0, 1, 0, 0, 0, 0, 1, 0, 0},
       {1, 0, 1, 0, 0, 0, 0, 1, 0, 0}},
      {"the other partners of the father's parents",
       [](Family& f) {
         person* fm = f.add(kFemale, 700);
         person* ff = f.add(kMale, 700);
         f.unite(ff, fm, end_divorce);
         f.unite(f.add(kMale, kAged), fm, end_divorce);
         f.unite(ff, f.add(kFemale, kAged), end_divorce);
         person* father = f.child_of(fm, ff, kMale, 500);
         f.child_of(nullptr, father, kMale, 200);
       },
       // The father himself sees the same two as his step-parents.
       {1, 0, 0, 1, 0, 0, 0, 0, 1, 0},
       {1, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
      {"the other partners of the mother's parents",
       [](Family& f) {
         person* mm = f.add(kFemale, 700);
         person* mf = f.add(kMale, 700);
         f.unite(f.add(kMale, kAged), mm, end_divorce);
         f.unite(mf, f.add(kFemale, kAged), end_divorce);
         person* mother = f.child_of(mm, mf, kFemale, 500);
         f.child_of(mother, nullptr, kMale, 200);
       },
       {1, 0, 0, 1, 0, 0, 0, 0, 0, 1},
       {1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Family f;
    c.build(f);
    census(*f.s);
    EXPECT_EQ(f.s->census.a_tally[kMale], c.men)
        << c.what << "\nmen: " << named(f.s->census.a_tally[kMale]);
    EXPECT_EQ(f.s->census.a_tally[kFemale], c.women)
        << c.what << "\nwomen: " << named(f.s->census.a_tally[kFemale]);
  }
}

// ---------------------------------------------------------------- child census

// Kin of one boy of ten, every other person being an adult so that he is the
// only child counted. Each kin category has its own members, some of them
// dead, so that a count landing in the wrong slot shows.
TEST(ChildCensus, ExtendedFamilyOfOneBoy) {
  Family f;
  const int A = kAdult;
  // Great-grandparents. MF's father is unknown.
  person* fff = f.add(kMale, 1500);
  person* ffm = f.add(kFemale, 1500);
  person* fmf = f.add(kMale, 1500);
  person* fmm = f.add(kFemale, 1500, false);
  person* mfm = f.add(kFemale, 1500);
  person* mmf = f.add(kMale, 1500);
  person* mmm = f.add(kFemale, 1500);

  // Grandparents and their siblings (great-aunts and great-uncles).
  person* ff = f.child_of(ffm, fff, kMale, 1200);
  f.child_of(ffm, fff, kMale, 1190);                // full sibling of FF
  f.child_of(ffm, fff, kFemale, 1180);              // full sibling of FF
  f.child_of(f.add(kFemale, 1400), fff, kMale, A);  // half-sibling: not counted
  person* fm = f.child_of(fmm, fmf, kFemale, 1150);
  f.child_of(fmm, fmf, kFemale, 1140);  // full sibling of FM (their mother is dead)
  person* mf = f.child_of(mfm, nullptr, kMale, 1160);
  f.child_of(mfm, nullptr, kMale, 1170);  // sibling of MF, but MF's father is unknown
  person* mm = f.child_of(mmm, mmf, kFemale, 1100, false);
  f.child_of(mmm, mmf, kFemale, 1110);
  f.child_of(mmm, mmf, kMale, 1120);
  f.child_of(mmm, mmf, kMale, 1130);
  f.child_of(mmm, mmf, kMale, 1135, false);

  // The father's parents divorced; FM remarried, FF did not.
  f.unite(ff, fm, end_divorce);
  person* fm_partner = f.add(kMale, 1000);
  f.unite(fm_partner, fm);
  person* z = f.add(kFemale, 1000);
  person* father = f.child_of(fm, ff, kMale, 600);
  f.child_of(fm, ff, kMale, A);                 // full sibling of F
  f.child_of(fm, ff, kFemale, A);               // full sibling of F
  f.child_of(z, ff, kFemale, A);                // half-sibling of F through FF
  f.child_of(nullptr, ff, kMale, A);            // half-sibling of F, mother unknown
  f.child_of(fm, fm_partner, kMale, A);         // half-sibling of F through FM
  f.child_of(fm, nullptr, kFemale, A);          // half-sibling of F, father unknown
  f.child_of(fm, fm_partner, kMale, A, false);  // dead

  // The mother's side: MM died, MF's last partner is another woman.
  f.unite(mf, mm, end_widowhood);
  person* mf_partner = f.add(kFemale, 1000);
  f.unite(mf, mf_partner);
  f.child_of(mm, mf, kFemale, A, false);  // dead full sibling of M
  person* mother = f.child_of(mm, mf, kFemale, 550);
  f.child_of(mf_partner, mf, kMale, A);    // half-sibling of M through MF
  f.child_of(mf_partner, mf, kFemale, A);  // half-sibling of M through MF
  f.child_of(mm, nullptr, kMale, A);       // half-sibling of M through MM

  // Step-parents: the mother's last union, ended by divorce, was with a man
  // other than the father; the father's current wife is dead.
  person* step_father = f.child_of(f.add(kFemale, 1100, false), f.add(kMale, 1100), kMale, 600);
  person* step_mother = f.child_of(f.add(kFemale, 1100), f.add(kMale, 1100), kFemale, 560, false);
  f.unite(father, mother, end_divorce);
  f.unite(step_father, mother, end_divorce);
  f.unite(father, step_mother, end_widowhood);

  f.child_of(mother, father, kFemale, A);       // full sibling
  f.child_of(mother, father, kMale, A, false);  // dead full sibling
  person* boy = f.child_of(mother, father, kMale, 120);
  f.child_of(mother, father, kFemale, A);       // full sibling
  f.child_of(mother, step_father, kMale, A);    // half-sibling through M
  f.child_of(mother, nullptr, kMale, A);        // half-sibling through M, father unknown
  f.child_of(step_mother, father, kFemale, A);  // half-sibling through F
  f.child_of(step_mother, father, kMale, A);    // half-sibling through F
  f.child_of(nullptr, father, kMale, A);        // half-sibling through F, mother unknown
  f.child_of(step_mother, father, kMale, A, false);
  (void)boy;

  child_census(*f.s);
  ChildRow expected{};
  expected[0] = 1;   // SELF
  expected[2] = 1;   // BDAD
  expected[3] = 1;   // BMOM
  expected[4] = 1;   // SDAD: through a union ended by divorce
  expected[5] = 0;   // SMOM: dead
  expected[6] = 2;   // BPARBKID
  expected[7] = 3;   // BDADBKID
  expected[8] = 2;   // BMOMBKID
  expected[9] = 1;   // BDADBDAD
  expected[10] = 1;  // BDADBMOM
  expected[11] = 1;  // BMOMBDAD
  expected[12] = 0;  // BMOMBMOM: dead
  expected[13] = 1;  // BDADSDAD: FM's new husband
  expected[14] = 0;  // BDADSMOM: FF's last partner is FM
  expected[15] = 0;  // BMOMSDAD: MM's last partner is MF
  expected[16] = 1;  // BMOMSMOM: MF's new wife
  expected[17] = 1;  // SDADBDAD
  expected[18] = 0;  // SDADBMOM: dead
  expected[19] = 1;  // SMOMBDAD: the step-mother herself is dead
  expected[20] = 1;  // SMOMBMOM
  expected[21] = 1;  // FF's father
  expected[22] = 1;  // FF's mother
  expected[23] = 1;  // FM's father
  expected[24] = 0;  // FM's mother: dead
  expected[25] = 0;  // MF's father: unknown
  expected[26] = 1;  // MF's mother
  expected[27] = 1;  // MM's father
  expected[28] = 1;  // MM's mother
  expected[29] = 2;  // BDADBPARBKID
  expected[30] = 2;  // BDADBDADBKID: through Z and with no mother
  expected[31] = 2;  // BDADBMOMBKID
  expected[32] = 0;  // BMOMBPARBKID: dead
  expected[33] = 2;  // BMOMBDADBKID
  expected[34] = 1;  // BMOMBMOMBKID
  expected[35] = 2;  // FF's full siblings
  expected[36] = 1;  // FM's full sibling
  expected[37] = 0;  // MF's father unknown
  expected[38] = 3;  // MM's living full siblings
  EXPECT_EQ(f.s->census.c_tally[kMale], expected) << named(f.s->census.c_tally[kMale]);
  EXPECT_EQ(f.s->census.c_tally[kFemale], ChildRow{});
}

TEST(ChildCensus, SmallFamilies) {
  struct Case {
    const char* what;
    void (*build)(Family&);
    std::vector<std::pair<int, int>> counts;  // slot, count of the male row; all others 0
  } cases[] = {
      {"unknown father: the mother's last partner is a step-father; every other child of "
       "the mother is a half-sibling",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         person* partner = f.child_of(nullptr, f.add(kMale, 1000), kMale, kAdult);
         f.unite(partner, mother, end_divorce);
         f.child_of(mother, nullptr, kMale, 120);
         f.child_of(mother, nullptr, kMale, 300);
         f.child_of(mother, partner, kMale, 300);
       },
       {{0, 1}, {3, 1}, {4, 1}, {8, 2}, {17, 1}}},
      {"a random father who never had a union: no step-mother",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         person* father = f.add(kMale, kAdult);
         f.unite(f.add(kMale, kAdult), mother);
         f.child_of(mother, father, kMale, 120);
         f.child_of(nullptr, father, kMale, 300);
       },
       {{0, 1}, {2, 1}, {3, 1}, {4, 1}, {7, 1}}},
      {"a dead step-father still links to his parents",
       [](Family& f) {
         person* mother = f.add(kFemale, kAdult);
         person* father = f.add(kMale, kAdult, false);
         f.unite(father, mother, end_widowhood);
         person* sf = f.child_of(f.add(kFemale, 1000), f.add(kMale, 1000), kMale, kAdult, false);
         f.unite(sf, mother, end_widowhood);
         f.child_of(mother, father, kMale, 120);
       },
       {{0, 1}, {3, 1}, {17, 1}, {18, 1}}},
      {"the father's mother and the siblings' mother both unknown: full siblings of F",
       [](Family& f) {
         person* ff = f.add(kMale, 1000);
         person* father = f.child_of(nullptr, ff, kMale, kAdult);
         f.child_of(nullptr, ff, kMale, kAdult);
         f.child_of(f.add(kFemale, 1000), ff, kMale, kAdult);
         f.child_of(nullptr, father, kMale, 120);
       },
       {{0, 1}, {2, 1}, {9, 1}, {29, 1}, {30, 1}}},
      {"the father's father unknown: all other children of FM are his half-siblings",
       [](Family& f) {
         person* fm = f.add(kFemale, 1000);
         person* father = f.child_of(fm, nullptr, kMale, kAdult);
         f.child_of(fm, f.add(kMale, 1000), kMale, kAdult);
         f.child_of(fm, nullptr, kMale, kAdult);
         f.child_of(nullptr, father, kMale, 120);
       },
       {{0, 1}, {2, 1}, {10, 1}, {31, 2}}},
      {"the mother's father unknown: all other children of MM are her half-siblings",
       [](Family& f) {
         person* mm = f.add(kFemale, 1000);
         person* mother = f.child_of(mm, nullptr, kFemale, kAdult);
         f.child_of(mm, f.add(kMale, 1000), kMale, kAdult);
         f.child_of(mm, nullptr, kMale, kAdult);
         f.child_of(mother, nullptr, kMale, 120);
       },
       {{0, 1}, {3, 1}, {12, 1}, {34, 2}}},
      {"the mother's side mirrors the father's for full and half siblings",
       [](Family& f) {
         person* mm = f.add(kFemale, 1000);
         person* mf = f.add(kMale, 1000);
         person* mother = f.child_of(mm, mf, kFemale, kAdult);
         f.child_of(mm, mf, kFemale, kAdult);
         f.child_of(nullptr, mf, kFemale, kAdult);
         f.child_of(mm, f.add(kMale, 1000), kFemale, kAdult);
         f.child_of(mother, nullptr, kMale, 120);
       },
       {{0, 1}, {3, 1}, {11, 1}, {12, 1}, {32, 1}, {33, 1}, {34, 1}}},
      {"grandparents' other partners, with no grandfather on either side",
       [](Family& f) {
         person* fm = f.add(kFemale, 1000);
         person* mm = f.add(kFemale, 1000);
         f.unite(f.add(kMale, 1000), fm, end_divorce);
         f.unite(f.add(kMale, 1000), mm, end_divorce);
         person* father = f.child_of(fm, nullptr, kMale, kAdult);
         person* mother = f.child_of(mm, nullptr, kFemale, kAdult);
         f.unite(father, mother);
         f.child_of(mother, father, kMale, 120);
       },
       {{0, 1}, {2, 1}, {3, 1}, {10, 1}, {12, 1}, {13, 1}, {15, 1}}},
      {"great-grandparents on the mother's side and MF's full siblings",
       [](Family& f) {
         person* mff = f.add(kMale, 1400);
         person* mfm = f.add(kFemale, 1400);
         person* mf = f.child_of(mfm, mff, kMale, 1000);
         f.child_of(mfm, mff, kMale, 1000);
         f.child_of(mfm, mff, kMale, 1000, false);
         f.child_of(mfm, nullptr, kMale, 1000);
         person* mother = f.child_of(nullptr, mf, kFemale, kAdult);
         f.child_of(mother, nullptr, kMale, 120);
       },
       {{0, 1}, {3, 1}, {11, 1}, {25, 1}, {26, 1}, {37, 1}}},
      {"a married boy of 17 counts his wife while the union lasts",
       [](Family& f) { f.unite(f.add(kMale, 210), f.add(kFemale, 300)); },
       {{0, 1}, {1, 1}}},
      {"a divorced boy has no spouse",
       [](Family& f) { f.unite(f.add(kMale, 210), f.add(kFemale, 300), end_divorce); },
       {{0, 1}}},
      {"a widowed boy's dead wife is not counted",
       [](Family& f) { f.unite(f.add(kMale, 210), f.add(kFemale, 300, false)); },
       {{0, 1}}},
      {"215 months is a child, 216 is not, and the dead are not counted",
       [](Family& f) {
         f.add(kMale, 215);
         f.add(kMale, 216);
         f.add(kMale, 0);
         f.add(kMale, 100, false);
       },
       {{0, 2}}},
  };
  for (const Case& c : cases) {
    Family f;
    c.build(f);
    child_census(*f.s);
    ChildRow expected{};
    for (const auto& [slot, n] : c.counts) expected[slot] = n;
    EXPECT_EQ(f.s->census.c_tally[kMale], expected)
        << c.what << "\ngot: " << named(f.s->census.c_tally[kMale]);
    EXPECT_EQ(f.s->census.c_tally[kFemale], ChildRow{}) << c.what;
  }
}

TEST(ChildCensus, GirlsAndBoysHaveTheirOwnRows) {
  Family f;
  person* mother = f.add(kFemale, kAdult);
  f.child_of(mother, nullptr, kFemale, 10);
  f.child_of(mother, nullptr, kFemale, 20);
  f.child_of(mother, nullptr, kMale, 30);
  child_census(*f.s);
  ChildRow girls{}, boys{};
  girls[0] = 2;
  girls[3] = 2;
  girls[8] = 4;  // each girl sees her sister and her brother
  boys[0] = 1;
  boys[3] = 1;
  boys[8] = 2;
  EXPECT_EQ(f.s->census.c_tally[kFemale], girls) << named(f.s->census.c_tally[kFemale]);
  EXPECT_EQ(f.s->census.c_tally[kMale], boys) << named(f.s->census.c_tally[kMale]);
}

// ------------------------------------------------- against a plain reference

// The census read the plain way: every record of the list, every relative
// looked up when needed. The census proper visits the list through a window
// and starts the child half past the records already known to be too old;
// both must give these counts on any population.
namespace reference {

const person* woman_partner(const person* w) {
  return (w != nullptr && w->last_marriage != nullptr) ? w->last_marriage->husband : nullptr;
}
const person* man_partner(const person* m) {
  return (m != nullptr && m->last_marriage != nullptr) ? m->last_marriage->wife : nullptr;
}
const person* mother(const person* x) {
  return x != nullptr ? x->mother : nullptr;
}
const person* father(const person* x) {
  return x != nullptr ? x->father : nullptr;
}
const person* spouse(const person& p) {
  const marriage* m = p.last_marriage;
  if (m == nullptr || m->reason_end != end_in_force) return nullptr;
  return p.sex == kFemale ? m->husband : m->wife;
}
bool alive(const person* x) {
  return x != nullptr && x->deathdate == 0;
}
bool valid(int sex) {
  return sex == kMale || sex == kFemale;
}

std::array<AgedRow, 2> aged(const Sim& s) {
  std::array<AgedRow, 2> a{};
  auto add = [&](const person* r, int sex, int slot) {
    if (r == nullptr) return;
    const int age = s.current_month - r->birthdate;
    if (age >= 840 && age <= 1019) a[sex][slot]++;
  };
  for (const person& p : s.pop.persons) {
    if (p.deathdate != 0) continue;
    if (valid(p.sex)) add(&p, p.sex, 0);
    const person* sp = spouse(p);
    if (sp != nullptr && valid(sp->sex)) add(sp, sp->sex, 1);
    const person* M = p.mother;
    const person* F = p.father;
    add(M, kFemale, 2);
    add(F, kMale, 2);
    const person* sf = woman_partner(M) == F ? nullptr : woman_partner(M);
    const person* sm = man_partner(F) == M ? nullptr : man_partner(F);
    add(sf, kMale, 3);
    add(sm, kFemale, 3);
    const person *FM = mother(F), *FF = father(F), *MM = mother(M), *MF = father(M);
    add(FM, kFemale, 4);
    add(FF, kMale, 4);
    add(MM, kFemale, 5);
    add(MF, kMale, 5);
    add(mother(sf), kFemale, 6);
    add(father(sf), kMale, 6);
    add(mother(sm), kFemale, 7);
    add(father(sm), kMale, 7);
    if (woman_partner(FM) != FF) add(woman_partner(FM), kMale, 8);
    if (man_partner(FF) != FM) add(man_partner(FF), kFemale, 8);
    if (woman_partner(MM) != MF) add(woman_partner(MM), kMale, 9);
    if (man_partner(MF) != MM) add(man_partner(MF), kFemale, 9);
  }
  return a;
}

// Living children of `x` (through the chain of its role) other than `skip`
// that pass `keep`.
template <typename Keep>
int kids(const person* x, bool as_mother, const person* skip, Keep keep) {
  int n = 0;
  if (x == nullptr) return 0;
  for (const person* c = x->last_child; c != nullptr;
       c = as_mother ? c->elder_sib_mother : c->elder_sib_father) {
    if (c != skip && alive(c) && keep(c)) ++n;
  }
  return n;
}

std::array<ChildRow, 2> children(const Sim& s) {
  std::array<ChildRow, 2> t{};
  for (const person& p : s.pop.persons) {
    if (p.deathdate != 0 || s.current_month - p.birthdate > 215 || !valid(p.sex)) continue;
    ChildRow& c = t[p.sex];
    auto count = [&c](int slot, const person* kin) { c[slot] += alive(kin) ? 1 : 0; };
    const person* M = p.mother;
    const person* F = p.father;
    const person *FM = mother(F), *FF = father(F), *MM = mother(M), *MF = father(M);
    const person* sf = woman_partner(M) == F ? nullptr : woman_partner(M);
    const person* sm = man_partner(F) == M ? nullptr : man_partner(F);
    c[0]++;
    count(1, spouse(p));
    count(2, F);
    count(3, M);
    count(4, sf);
    count(5, sm);
    if (F != nullptr) c[6] += kids(M, true, &p, [F](const person* k) { return k->father == F; });
    c[7] += kids(F, false, nullptr, [M](const person* k) { return k->mother != M; });
    c[8] += kids(M, true, &p, [F](const person* k) { return k->father != F || F == nullptr; });
    const person* roles[] = {FF, FM, MF, MM};
    for (int i = 0; i < 4; ++i) count(9 + i, roles[i]);
    if (FM != nullptr && woman_partner(FM) != FF) count(13, woman_partner(FM));
    if (FF != nullptr && man_partner(FF) != FM) count(14, man_partner(FF));
    if (MM != nullptr && woman_partner(MM) != MF) count(15, woman_partner(MM));
    if (MF != nullptr && man_partner(MF) != MM) count(16, man_partner(MF));
    count(17, father(sf));
    count(18, mother(sf));
    count(19, father(sm));
    count(20, mother(sm));
    for (int i = 0; i < 4; ++i) {
      count(21 + 2 * i, father(roles[i]));
      count(22 + 2 * i, mother(roles[i]));
    }
    c[29] += kids(FF, false, F, [FM](const person* k) { return k->mother == FM; });
    c[30] += kids(FF, false, F, [FM](const person* k) { return k->mother != FM; });
    c[31] += kids(FM, true, F, [FF](const person* k) { return FF == nullptr || k->father != FF; });
    c[32] += kids(MF, false, M, [MM](const person* k) { return k->mother == MM; });
    c[33] += kids(MF, false, M, [MM](const person* k) { return k->mother != MM; });
    c[34] += kids(MM, true, M, [MF](const person* k) { return MF == nullptr || k->father != MF; });
    for (int i = 0; i < 4; ++i) {
      const person* g = roles[i];
      if (g == nullptr || g->father == nullptr || g->mother == nullptr) continue;
      const person* gm = g->mother;
      c[35 + i] += kids(g->father, false, g, [gm](const person* k) { return k->mother == gm; });
    }
  }
  return t;
}

}  // namespace reference

// A random population: ages over four generations so that every aged and
// child role occurs; parents drawn from anywhere in the list (a population
// file need not list parents first), some unknown; a few persons of no sex;
// unions in force or ended, several per person; some dead.
struct RandomFamilies {
  Family f;
  std::mt19937 rng;
  std::vector<person*> all;

  explicit RandomFamilies(unsigned seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  person* any() {
    return all.empty() ? nullptr
                       : all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
  }
  person* any_of(int sex) {
    for (int tries = 0; tries < 8; ++tries) {
      person* x = any();
      if (x != nullptr && x->sex == sex) return x;
    }
    return nullptr;
  }

  void add_persons(int n) {
    for (int i = 0; i < n; ++i) {
      const int sex = chance(2) ? 99 : pick(2);
      const int age = pick(1300);
      person* mom = chance(15) ? nullptr : any_of(kFemale);
      person* dad = chance(25) ? nullptr : any_of(kMale);
      person* p = f.child_of(mom, dad, sex, age, !chance(25));
      all.push_back(p);
      if (chance(40)) {
        person* other = any_of(1 - (sex & 1));
        if (other != nullptr && other != p) {
          const int reasons[] = {end_in_force, end_in_force, end_divorce, end_widowhood};
          person* husband = sex == kMale ? p : other;
          person* wife = sex == kMale ? other : p;
          f.unite(husband, wife, reasons[pick(4)]);
        }
      }
    }
  }
  // A year on: some die, some are born, new unions.
  void year_on() {
    f.s->current_month += 12;
    for (person* p : all) {
      if (p->deathdate == 0 && chance(5)) p->deathdate = f.s->current_month;
    }
    const int births = 1 + pick(20);
    for (int i = 0; i < births; ++i) {
      person* mom = any_of(kFemale);
      person* dad = chance(30) ? nullptr : any_of(kMale);
      all.push_back(f.child_of(mom, dad, pick(2), 0));
    }
  }
};

void expect_same_as_reference(Sim& s, const std::string& what) {
  census(s);
  child_census(s);
  const auto aged = reference::aged(s);
  const auto kids = reference::children(s);
  for (int sex = 0; sex < 2; ++sex) {
    EXPECT_EQ(s.census.a_tally[sex], aged[sex])
        << what << " sex " << sex << "\n got " << named(s.census.a_tally[sex]) << "\nwant "
        << named(aged[sex]);
    EXPECT_EQ(s.census.c_tally[sex], kids[sex])
        << what << " sex " << sex << "\n got " << named(s.census.c_tally[sex]) << "\nwant "
        << named(kids[sex]);
  }
}

TEST(CensusAgainstReference, RandomPopulations) {
  // Sizes below, at and above the census's look-ahead window; the list split
  // between threads into parts of any length, empty and single ones included.
  for (int size : {0, 1, 3, 15, 16, 17, 40, 400, 3000}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      RandomFamilies r(seed * 1000 + static_cast<unsigned>(size));
      r.add_persons(size);
      for (int threads : {1, 2, 3, 8, 64}) {
        r.f.s->opt.threads = threads;
        expect_same_as_reference(*r.f.s, "size " + std::to_string(size) + " seed " +
                                             std::to_string(seed) + " threads " +
                                             std::to_string(threads));
      }
    }
  }
}

// Yearly censuses of one population that ages, dies and grows, as in a run:
// the child census carries its starting point from one census to the next.
TEST(CensusAgainstReference, SuccessiveYears) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    RandomFamilies r(seed);
    r.add_persons(600);
    for (int year = 0; year < 25; ++year) {
      // Threads change from year to year: the child half's starting point
      // serves any split.
      r.f.s->opt.threads = 1 + (static_cast<int>(seed) + year) % 3;
      expect_same_as_reference(*r.f.s,
                               "seed " + std::to_string(seed) + " year " + std::to_string(year));
      r.year_on();
    }
  }
}

// Links as a population file may give them: children hung on the chain of a
// woman who is not their mother, mothers and fathers whose chains do not hold
// their children, persons of no sex as parents, last unions that do not name
// the person. The census counts what the links say, as the plain reference
// does, whatever the number of threads.
TEST(CensusAgainstReference, TangledLinks) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    RandomFamilies r(500 + seed);
    r.add_persons(800);
    // Links only ever point to records made earlier, so no chain loops.
    std::vector<person*>& all = r.all;
    std::vector<marriage*> unions;
    for (marriage& m : r.f.s->pop.marriages) unions.push_back(&m);
    for (std::size_t i = 1; i < all.size(); ++i) {
      person* p = all[i];
      auto earlier = [&r, &all, i]() {
        return all[static_cast<std::size_t>(r.pick(static_cast<int>(i)))];
      };
      switch (r.pick(12)) {
        case 0:
          p->mother = earlier();
          break;
        case 1:
          p->father = earlier();
          break;
        case 2:
          p->elder_sib_mother = earlier();
          break;
        case 3:
          p->elder_sib_father = earlier();
          break;
        case 4:
          p->mother = p->father;
          break;
        case 5:
          if (!unions.empty()) {
            p->last_marriage =
                unions[static_cast<std::size_t>(r.pick(static_cast<int>(unions.size())))];
          }
          break;
        case 6:
          p->sex = 99;
          break;
        default:
          break;
      }
    }
    for (int year = 0; year < 3; ++year) {
      for (int threads : {1, 2, 5}) {
        r.f.s->opt.threads = threads;
        expect_same_as_reference(*r.f.s, "seed " + std::to_string(seed) + " year " +
                                             std::to_string(year) + " threads " +
                                             std::to_string(threads));
      }
      r.year_on();
    }
  }
}

// A census taken at an earlier month than the last one (only tests do that)
// must not trust the starting point found for the later month.
TEST(CensusAgainstReference, EarlierMonthAfterLater) {
  RandomFamilies r(7);
  r.add_persons(500);
  r.f.s->current_month += 240;
  expect_same_as_reference(*r.f.s, "twenty years on");
  r.f.s->current_month -= 240;
  expect_same_as_reference(*r.f.s, "back again");
}

// ------------------------------------------------ counted while the run goes on

// What the run does while a census is counted on other threads, done as the
// run does it: dated from the census month on, links published.
struct RunGoesOn {
  RandomFamilies& r;
  int32_t month;

  void die(person* p) {
    if (p->deathdate == 0) publish(p->deathdate, month);
  }
  void bear(person* mother, person* father) {
    if (mother == nullptr) return;
    person& c = r.f.s->pop.persons.emplace_back();
    c.id = static_cast<int>(r.f.s->pop.persons.size());
    c.sex = r.pick(2);
    c.group = 1;
    c.birthdate = month;
    c.mother = mother;
    c.father = father;
    c.elder_sib_mother = mother->last_child;
    if (father != nullptr) c.elder_sib_father = father->last_child;
    publish(mother->last_child, &c);
    if (father != nullptr) publish(father->last_child, &c);
    r.all.push_back(&c);
  }
  void end_union(person* p) {
    marriage* m = p->last_marriage;
    if (m == nullptr || m->reason_end != end_in_force) return;
    m->end_date = month;
    publish(m->reason_end, static_cast<int32_t>(end_divorce));
  }
  void unite(person* husband, person* wife) {
    if (husband == nullptr || wife == nullptr || husband == wife) return;
    end_union(husband);
    end_union(wife);
    marriage& m = r.f.s->pop.marriages.emplace_back();
    m.id = static_cast<int>(r.f.s->pop.marriages.size());
    m.husband = husband;
    m.wife = wife;
    m.start_date = month;
    m.reason_end = end_in_force;
    m.husband_prior = husband->last_marriage;
    m.wife_prior = wife->last_marriage;
    publish(husband->last_marriage, &m);
    publish(wife->last_marriage, &m);
  }
  // A year of deaths, births, new unions and ended ones, month by month.
  void a_year() {
    for (int k = 0; k < 12; ++k, ++month) {
      for (int i = 0; i < 40; ++i) {
        switch (r.pick(4)) {
          case 0:
            die(r.any());
            break;
          case 1:
            bear(r.any_of(kFemale), r.chance(20) ? nullptr : r.any_of(kMale));
            break;
          case 2:
            unite(r.any_of(kMale), r.any_of(kFemale));
            break;
          default:
            end_union(r.any());
            break;
        }
      }
    }
  }
};

// The census is taken at its month and finished a year later, while the
// population has changed in every way the run changes it: the counts are
// those of the population as it stood at the census.
TEST(CensusInBackground, CountsThePopulationAsItStoodAtTheCensus) {
  for (int threads : {2, 3, 8}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string what =
          "threads " + std::to_string(threads) + " seed " + std::to_string(seed);
      RandomFamilies r(900 + seed * 10 + static_cast<unsigned>(threads));
      r.add_persons(3000);
      Sim& s = *r.f.s;
      s.opt.threads = threads;
      s.current_month += 1;  // the month after the last births, as in a run
      for (int year = 0; year < 3; ++year) {
        write_census(s, nullptr, 2000 + year);
        const auto aged = s.census.a_tally;
        const auto kids = s.census.c_tally;
        start_census(s, 2000 + year);
        ASSERT_NE(s.census.pending, nullptr) << what;
        RunGoesOn run{r, s.current_month};
        run.a_year();
        finish_census(s);
        EXPECT_EQ(s.census.a_tally, aged) << what << " year " << year;
        EXPECT_EQ(s.census.c_tally, kids) << what << " year " << year;
        s.current_month = run.month;
      }
    }
  }
}

// Each census lists only the records living at the one before and those added
// since, and the children among them in their mothers' order. Over years of
// deaths, births, unions and children growing up, each census counts what a
// census listing every record of the population from scratch counts.
struct FreshCount {
  AgedCounts aged;
  ChildCounts kids;
};
FreshCount count_from_scratch(Sim& s) {
  CensusTallies& t = s.census;
  std::vector<const person*> living = t.maybe_living;
  std::vector<YoungAt> young = t.maybe_young;
  const std::size_t listed = t.listed;
  t.maybe_living.clear();
  t.maybe_young.clear();
  t.listed = 0;
  write_census(s, nullptr, 0);
  FreshCount fresh{t.a_tally, t.c_tally};
  t.maybe_living = std::move(living);
  t.maybe_young = std::move(young);
  t.listed = listed;
  return fresh;
}

TEST(CensusLists, EachCensusCountsWhatAFreshListCounts) {
  for (int threads : {1, 2}) {
    RandomFamilies r(4100 + static_cast<unsigned>(threads));
    r.add_persons(1500);
    Sim& s = *r.f.s;
    s.opt.threads = threads;
    s.current_month += 1;
    RunGoesOn run{r, s.current_month};
    for (int year = 0; year < 25; ++year) {
      const std::string what =
          "threads " + std::to_string(threads) + " year " + std::to_string(year);
      const FreshCount fresh = count_from_scratch(s);
      if (threads == 1) {
        write_census(s, nullptr, year);
        run.a_year();
      } else {
        start_census(s, year);
        ASSERT_NE(s.census.pending, nullptr) << what;
        run.a_year();
        finish_census(s);
      }
      EXPECT_EQ(s.census.a_tally, fresh.aged) << what;
      EXPECT_EQ(s.census.c_tally, fresh.kids) << what;
      s.current_month = run.month;
    }
    EXPECT_LT(s.census.maybe_young.size(), s.census.maybe_living.size());
  }
}

// A population file may hold a date at or after the first census; then what
// came after a census cannot be told from the dates, and the census is counted
// at once.
TEST(CensusInBackground, ALaterDateInThePopulationCountsAtOnce) {
  RandomFamilies r(77);
  r.add_persons(500);
  Sim& s = *r.f.s;
  s.opt.threads = 2;
  ASSERT_FALSE(s.pop.marriages.empty());
  s.pop.marriages.front().start_date = s.current_month + 6;
  write_census(s, nullptr, 2000);
  const auto aged = s.census.a_tally;
  const auto kids = s.census.c_tally;
  start_census(s, 2000);
  EXPECT_EQ(s.census.pending, nullptr);
  EXPECT_EQ(s.census.a_tally, aged);
  EXPECT_EQ(s.census.c_tally, kids);
  finish_census(s);  // nothing left to finish
  EXPECT_EQ(s.census.a_tally, aged);
}

// ---------------------------------------------------------------- census lines

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(CensusLines, EmptyPopulationWritesEveryCategory) {
  Family f;
  {
    FilePtr file = open_file("census.stat1", "w");
    write_census(*f.s, file.get(), 1950);
  }
  const std::string text = read_file("census.stat1");
  EXPECT_EQ(text,
            "AGED:MALE 1950 SELF 0 SPOU 0 BKID 0 SKID 0 BSONBKID 0 BDAUBKID 0 BSONSKID 0 "
            "BDAUSKID 0 SSONBKID 0 SDAUBKID 0\n"
            "AGED:FEMALE 1950 SELF 0 SPOU 0 BKID 0 SKID 0 BSONBKID 0 BDAUBKID 0 BSONSKID 0 "
            "BDAUSKID 0 SSONBKID 0 SDAUBKID 0\n"
            "CHILD:MALE 1950 SELF 0 SPOU 0 BDAD 0 BMOM 0 SDAD 0 SMOM 0 BPARBKID 0 BDADBKID 0 "
            "BMOMBKID 0 BDADBDAD 0 BDADBMOM 0 BMOMBDAD 0 BMOMBMOM 0 BDADSDAD 0 BDADSMOM 0 "
            "BMOMSDAD 0 BMOMSMOM 0 SDADBDAD 0 SDADBMOM 0 SMOMBDAD 0 SMOMBMOM 0 BDADBDADBDAD 0 "
            "BDADBDADBMOM 0 BDADBMOMBDAD 0 BDADBMOMBMOM 0 BMOMBDADBDAD 0 BMOMBDADBMOM 0 "
            "BMOMBMOMBDAD 0 BMOMBMOMBMOM 0 BDADBPARBKID 0 BDADBDADBKID 0 BDADBMOMBKID 0 "
            "BMOMBPARBKID 0 BMOMBDADBKID 0 BMOMBMOMBKID 0 BDADBDADBPARBKID 0 "
            "BDADBMOMBPARBKID 0 BMOMBDADBPARBKID 0 BMOMBMOMBPARBKID 0\n"
            "CHILD:FEMALE 1950 SELF 0 SPOU 0 BDAD 0 BMOM 0 SDAD 0 SMOM 0 BPARBKID 0 BDADBKID 0 "
            "BMOMBKID 0 BDADBDAD 0 BDADBMOM 0 BMOMBDAD 0 BMOMBMOM 0 BDADSDAD 0 BDADSMOM 0 "
            "BMOMSDAD 0 BMOMSMOM 0 SDADBDAD 0 SDADBMOM 0 SMOMBDAD 0 SMOMBMOM 0 BDADBDADBDAD 0 "
            "BDADBDADBMOM 0 BDADBMOMBDAD 0 BDADBMOMBMOM 0 BMOMBDADBDAD 0 BMOMBDADBMOM 0 "
            "BMOMBMOMBDAD 0 BMOMBMOMBMOM 0 BDADBPARBKID 0 BDADBDADBKID 0 BDADBMOMBKID 0 "
            "BMOMBPARBKID 0 BMOMBDADBKID 0 BMOMBMOMBKID 0 BDADBDADBPARBKID 0 "
            "BDADBMOMBPARBKID 0 BMOMBDADBPARBKID 0 BMOMBMOMBPARBKID 0\n");
  EXPECT_STREQ(c_tally_to_string[kChildCategories], "NUMCAT");
}

TEST(CensusLines, SuccessiveCensusesAreIndependent) {
  Family f;
  person* grandma = f.add(kFemale, 839);
  person* mother = f.child_of(grandma, nullptr, kFemale, 500);
  person* girl = f.child_of(mother, nullptr, kFemale, 204);
  FilePtr file = open_file("census.stat2", "w");
  write_census(*f.s, file.get(), 1990);
  // A year on: the grandmother has become aged, the girl has grown up and a
  // baby boy has been born.
  f.s->current_month += 12;
  f.child_of(mother, nullptr, kMale, 0);
  write_census(*f.s, file.get(), 1991);
  file.reset();
  (void)girl;

  const auto lines = lines_of(read_file("census.stat2"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(
      lines[1].rfind("AGED:FEMALE 1990 SELF 0 SPOU 0 BKID 0 SKID 0 BSONBKID 0 BDAUBKID 0 ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("CHILD:FEMALE 1990 SELF 1 SPOU 0 BDAD 0 BMOM 1 SDAD 0 SMOM 0 "
                           "BPARBKID 0 BDADBKID 0 BMOMBKID 0 BDADBDAD 0 BDADBMOM 0 BMOMBDAD 0 "
                           "BMOMBMOM 1 ",
                           0),
            0u);
  EXPECT_EQ(lines[2].rfind("CHILD:MALE 1990 SELF 0 ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("AGED:MALE 1991 SELF 0 ", 0), 0u);
  EXPECT_EQ(
      lines[5].rfind("AGED:FEMALE 1991 SELF 1 SPOU 0 BKID 1 SKID 0 BSONBKID 0 BDAUBKID 2 ", 0), 0u);
  EXPECT_EQ(lines[6].rfind("CHILD:MALE 1991 SELF 1 SPOU 0 BDAD 0 BMOM 1 SDAD 0 SMOM 0 "
                           "BPARBKID 0 BDADBKID 0 BMOMBKID 1 BDADBDAD 0 BDADBMOM 0 BMOMBDAD 0 "
                           "BMOMBMOM 1 ",
                           0),
            0u);
  EXPECT_EQ(lines[7].rfind("CHILD:FEMALE 1991 SELF 0 ", 0), 0u);
}

// One census year on a population of a million records, run by hand:
//   test_census --gtest_also_run_disabled_tests --gtest_filter='*Million*'
TEST(CensusPerformance, DISABLED_OneYearOnAMillionRecords) {
  Family f;
  Sim& s = *f.s;
  constexpr int kCouples = 125000;  // per generation; four generations of 250000
  const int ages[4] = {1000, 700, 400, 100};
  std::vector<person*> men, women, next_men, next_women;
  for (int i = 0; i < kCouples; ++i) {
    men.push_back(f.add(kMale, ages[0] + i % 60, i % 3 != 0));
    women.push_back(f.add(kFemale, ages[0] - 24 + i % 60, i % 4 != 0));
  }
  for (int gen = 1; gen < 4; ++gen) {
    next_men.clear();
    next_women.clear();
    for (int i = 0; i < kCouples; ++i) {
      f.unite(men[i], women[i], i % 5 == 0 ? end_divorce : end_in_force);
      // Every fifth woman has a later partner: the next couple's man.
      if (i % 5 == 0) f.unite(men[(i + 1) % kCouples], women[i], end_divorce);
      next_men.push_back(f.child_of(women[i], men[i], kMale, ages[gen] + i % 40));
      next_women.push_back(f.child_of(women[i], men[i], kFemale, ages[gen] + i % 30));
    }
    // Pair sons with daughters of other couples.
    std::rotate(next_women.begin(), next_women.begin() + 7, next_women.end());
    men.swap(next_men);
    women.swap(next_women);
  }
  ASSERT_EQ(s.pop.persons.size(), 1000000u);

  FilePtr file = open_file("census.stat", "w");
  using ms = std::chrono::duration<double, std::milli>;
  for (int threads : {1, 2, 1, 2}) {
    s.opt.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    census(s);
    const auto middle = std::chrono::steady_clock::now();
    child_census(s);
    const auto end = std::chrono::steady_clock::now();
    std::printf("census of %zu records, %d thread(s): aged %.1f ms, children %.1f ms (wall)\n",
                s.pop.persons.size(), threads, ms(middle - start).count(),
                ms(end - middle).count());
  }
  write_census(s, file.get(), 2000);
  EXPECT_GT(s.census.a_tally[kMale][0] + s.census.a_tally[kFemale][0], 0);
  EXPECT_GT(s.census.c_tally[kMale][0] + s.census.c_tally[kFemale][0], 0);
}

}  // namespace
}  // namespace tamrel

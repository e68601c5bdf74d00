#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/event_queue.h"
#include "events/birth.h"
#include "events/kin_test.h"
#include "events/marriage_market.h"
#include "population/kin_chains.h"
#include "random/rng.h"
#include "state/sim.h"
#include "support/event_world.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

constexpr int kMonth = 1200;

// The search as the rules state it, one man at a time: every man of a bucket
// that marriage_allowable accepts, in bucket order, then one draw to choose
// among them.
person* plain_search(Sim& s, const person* mother) {
  const int start = static_cast<int>(rrandom(s.rng) * (MAXUMONTHS - 1));
  for (int i = 0; i < MAXUMONTHS; ++i) {
    const queue_element& bucket = s.queues.event_queue[(start + i) % MAXUMONTHS];
    if (bucket.count == 0) {
      irandom(s.rng);
      continue;
    }
    std::vector<person*> men;
    for (int32_t k = 0; k < bucket.count; ++k) {
      person* man = bucket.persons[k];
      if (man->sex == 0 && marriage_allowable(s, man, mother) == 1) men.push_back(man);
    }
    const double u = rrandom(s.rng);
    if (!men.empty()) return men[static_cast<size_t>(static_cast<double>(men.size() - 1) * u)];
  }
  return nullptr;
}

// Three generations with parents drawn among the one before (some unknown),
// grandparents shared by many, unions between some men and women (ended or
// not), boys too young and men too old to father, everyone on a few crowded
// event buckets, women interleaved with men, and some taken off the queue
// again so that slots have been refilled from the end of their bucket.
struct Lineage : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Sim> sim = make_sim();
  Sim& s = *sim;
  std::mt19937 gen{20261216};
  std::vector<person*> mothers;
  // Whether a child of a known father only stands on his chain of children;
  // if not, the lineage's kin chains are incomplete.
  bool complete_chains = false;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); }
  bool chance(double p) { return std::bernoulli_distribution(p)(gen); }

  std::vector<person*> generation(int n, int first_birth, int last_birth,
                                  const std::vector<person*>& parents) {
    std::vector<person*> women, men, born;
    for (person* p : parents) (p->sex == 1 ? women : men).push_back(p);
    for (int i = 0; i < n; ++i) {
      const int birthdate = first_birth + pick(last_birth - first_birth + 1);
      person* p = add_person(s, pick(2), 1 + pick(2), birthdate);
      if (!women.empty() && chance(0.85)) {
        person* father =
            !men.empty() && chance(0.8) ? men[pick(static_cast<int>(men.size()))] : nullptr;
        link_child(p, women[pick(static_cast<int>(women.size()))], father);
      } else if (!men.empty() && chance(0.3)) {
        person* father = men[pick(static_cast<int>(men.size()))];  // father known, mother not
        p->father = father;
        if (complete_chains) {
          p->elder_sib_father = father->last_child;
          father->last_child = p;
        }
      }
      born.push_back(p);
    }
    return born;
  }

  void SetUp() override {
    s.current_month = kMonth;
    s.rng.ceed = 4242;
    const std::vector<person*> g0 = generation(12, 0, 200, {});
    const std::vector<person*> g1 = generation(30, 300, 500, g0);
    const std::vector<person*> g2 = generation(140, 600, 900, g1);
    const std::vector<person*> boys = generation(15, 1030, 1200, g2);
    std::vector<person*> all = g0;
    for (const auto* g : {&g1, &g2, &boys}) all.insert(all.end(), g->begin(), g->end());

    for (int i = 0; i < 60; ++i) {
      person* a = all[pick(static_cast<int>(all.size()))];
      person* b = all[pick(static_cast<int>(all.size()))];
      if (a->sex == b->sex) continue;
      person* husband = a->sex == 0 ? a : b;
      person* wife = a->sex == 0 ? b : a;
      add_union(s, husband, wife, 1000, chance(0.5) ? end_in_force : end_divorce, 1100);
    }
    const int months[] = {1300, 1301, 1450, 2000, 3100};
    for (person* p : all) file_event(s, p, chance(0.5) ? months[0] : months[pick(5)], ev_death);
    // In every bucket, men who have just reached 15 and 40 years.
    for (int month : months) {
      for (int birthdate : {kMonth - 15 * 12, kMonth - 40 * 12}) {
        file_event(s, add_person(s, 0, 1, birthdate), month, ev_death);
      }
    }
    for (person* p : all) {
      if (chance(0.2)) queue_delete(s, p, kEventQueue);
    }
    for (person* p : g2) {
      if (p->sex == 1) mothers.push_back(p);
    }
  }
};

// The kin rule pair by pair: parents and grandparents of both compared, then
// the man's unions; a man or woman without a known mother passes.
bool plainly_allowed(const person* man, const person* woman) {
  if (man->mother == nullptr || woman->mother == nullptr) return true;
  auto kin_of = [](const person* x) {
    const person* f = x->father;
    const person* m = x->mother;
    return std::vector<const person*>{f,
                                      m,
                                      f != nullptr ? f->mother : nullptr,
                                      m->mother,
                                      f != nullptr ? f->father : nullptr,
                                      m->father};
  };
  for (const person* x : kin_of(man)) {
    for (const person* y : kin_of(woman)) {
      if (x != nullptr && x == y) return false;
    }
  }
  for (const struct marriage* u = man->last_marriage; u != nullptr; u = u->husband_prior) {
    if (u->wife == woman) return false;
  }
  return true;
}

TEST_F(Lineage, KinTestAnswersAsThePairwiseRule) {
  int refused = 0;
  for (const person& woman : s.pop.persons) {
    if (woman.sex != 1) continue;
    const KinTest kin(&woman);
    for (const person& man : s.pop.persons) {
      if (man.sex != 0) continue;
      const bool allowed = plainly_allowed(&man, &woman);
      EXPECT_EQ(kin.allows(&man), allowed) << "man " << man.id << ", woman " << woman.id;
      EXPECT_EQ(check_incest(&man, &woman) == 1, allowed) << "man " << man.id;
      refused += allowed ? 0 : 1;
    }
  }
  EXPECT_GT(refused, 0) << "the lineage holds no kin";
}

// Every setting of the rules, every mother of the youngest generation and one
// without a known mother, three seeds: the father found and the draws
// consumed are those of the plain search.
void expect_plain_search_fathers(Lineage& t, int32_t tested_one_by_one, const char* how) {
  Sim& s = t.s;
  struct Case {
    const char* name;
    double endogamy;
    int marriage_eval;
    int min_age;
    int agedif_min;
    int agedif_max;
  };
  const Case cases[] = {
      {"no endogamy rule", 0.0, 1, 15, -120, 120},
      {"same group only", 1.0, 1, 15, -120, 120},
      {"other group only", -1.0, 1, 15, -120, 120},
      {"same group more likely: a draw per man", 0.6, 1, 15, -120, 120},
      {"other group more likely: a draw per man", -0.4, 1, 15, -120, 120},
      {"scores by distribution: no age-difference bound", 0.0, 2, 15, -120, 120},
      {"scores by distribution, drawing endogamy", 0.3, 2, 15, -120, 120},
      {"no minimum age", 0.0, 1, 0, -400, 400},
      {"a negative minimum age", 0.0, 2, -3, -120, 120},
      {"fathers of 40 and more", 0.0, 1, 40, -900, 900},
      {"the man older by 1 to 25 years", 0.0, 1, 15, 12, 300},
      {"the man younger by 1 to 10 years", 0.5, 1, 15, -120, -12},
      {"a bound met exactly: same birth month only", 0.0, 1, 15, 0, 0},
  };
  std::vector<person*> tested = t.mothers;
  person* orphan = add_person(s, 1, 1, 800);  // no known mother: no kin test
  tested.push_back(orphan);
  for (const Case& c : cases) {
    s.opt.endogamy = c.endogamy;
    s.opt.marriage_eval = c.marriage_eval;
    s.opt.random_father_min_age = c.min_age;
    s.opt.marriage_agedif_min = c.agedif_min;
    s.opt.marriage_agedif_max = c.agedif_max;
    int found = 0;
    for (person* mother : tested) {
      person child;
      child.mother = mother;
      child.id = 99999;
      for (int32_t seed : {7, 1234567, 987654321}) {
        s.rng.ceed = seed;
        person* expected = plain_search(s, mother);
        const int32_t after = s.rng.ceed;
        s.rng.ceed = seed;
        person* father = find_random_father(s, &child, tested_one_by_one);
        EXPECT_EQ(father, expected)
            << how << ", " << c.name << ", mother " << mother->id << ", seed " << seed;
        EXPECT_EQ(s.rng.ceed, after)
            << how << ", " << c.name << ", mother " << mother->id << ", seed " << seed;
        found += father != nullptr ? 1 : 0;
      }
    }
    EXPECT_GT(found, 0) << how << ", " << c.name;
  }
}

TEST_F(Lineage, RandomFatherIsTheOneThePlainSearchFindsWithTheSameDraws) {
  ASSERT_FALSE(kin_chains_complete(s.pop)) << "children of a father only are off his chain";
  // So the search tests every man, however many a bucket holds.
  expect_plain_search_fathers(*this, 0, "incomplete chains");
}

struct CompleteLineage : Lineage {
  CompleteLineage() { complete_chains = true; }
};

TEST_F(CompleteLineage, RandomFatherFoundFromHerKinIsTheOneThePlainSearchFinds) {
  ASSERT_TRUE(kin_chains_complete(s.pop));
  s.pop.kin_chains_complete = true;
  expect_plain_search_fathers(*this, 0, "kin from her side in every bucket");
  expect_plain_search_fathers(*this, kMenTestedOneByOne, "the run's choice");
  expect_plain_search_fathers(*this, INT32_MAX, "every man tested");
}

// A family whose chains are complete, and the ways a population file can
// leave them incomplete.
TEST(KinChains, CompleteOnlyWhenEveryLinkIsOnItsChain) {
  using Union = struct marriage;
  struct Case {
    const char* name;
    void (*tangle)(std::vector<person*>& p, std::vector<Union*>& u);
    bool complete;
  };
  // p[0] and p[1] are parents of p[2] and p[3]; p[4] married p[2]; p[5] is a
  // child of p[2] and p[4]; u[0] is the union of p[0] and p[1], u[1] of p[4]
  // and p[2].
  const Case cases[] = {
      {"as built", [](std::vector<person*>&, std::vector<Union*>&) {}, true},
      {"a child of a father only, off his chain",
       [](std::vector<person*>& p, std::vector<Union*>&) { p[4]->father = p[0]; }, false},
      {"a child of her mother, off her chain",
       [](std::vector<person*>& p, std::vector<Union*>&) { p[1]->last_child = p[2]; }, false},
      {"a chain through another's child, her own after it",
       [](std::vector<person*>& p, std::vector<Union*>&) {
         p[3]->mother = p[4];  // p[1]'s chain now stops at p[3]: p[2] is not met
       },
       false},
      {"one person as mother and father: one link, met on her chain",
       [](std::vector<person*>& p, std::vector<Union*>&) { p[5]->father = p[2]; }, true},
      {"a chain of children that loops",
       [](std::vector<person*>& p, std::vector<Union*>&) { p[2]->elder_sib_mother = p[3]; }, false},
      {"a union off its wife's chain",
       [](std::vector<person*>& p, std::vector<Union*>&) { p[2]->last_marriage = nullptr; }, false},
      {"a man's chain holding a union of another man",
       [](std::vector<person*>&, std::vector<Union*>& u) { u[1]->husband_prior = u[0]; }, false},
      {"a union without a wife: no kin test can meet it",
       [](std::vector<person*>&, std::vector<Union*>& u) { u[0]->wife = nullptr; }, true},
      {"a woman's chain of unions starting with one not hers",
       [](std::vector<person*>& p, std::vector<Union*>& u) { p[2]->last_marriage = u[0]; }, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto sim = make_sim();
    Sim& s = *sim;
    std::vector<person*> p;
    for (int sex : {0, 1, 1, 0, 0, 1}) p.push_back(add_person(s, sex, 1, 100 * (1 + p.size())));
    link_child(p[2], p[1], p[0]);
    link_child(p[3], p[1], p[0]);
    link_child(p[5], p[2], p[4]);
    std::vector<Union*> u = {add_union(s, p[0], p[1], 50), add_union(s, p[4], p[2], 400)};
    c.tangle(p, u);
    EXPECT_EQ(kin_chains_complete(s.pop), c.complete) << c.name;
  }
  TempDir dir;
  EXPECT_TRUE(kin_chains_complete(make_sim()->pop)) << "an empty population";
}

}  // namespace
}  // namespace tamrel

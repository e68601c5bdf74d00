#include "events/birth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/errors.h"
#include "base/log.h"
#include "base/shared_field.h"
#include "engine/event_queue.h"
#include "events/kin_test.h"
#include "events/marriage_market.h"
#include "random/rng.h"
#include "state/sim.h"

namespace tamrel {

namespace {

constexpr int kFromMother = -10;
constexpr int kFromFather = -11;
constexpr int kFromSameSexParent = -12;
constexpr int kFromOppositeSexParent = -13;

int child_group(const Sim& s, const person* child, const person* mother, const person* father) {
  const int rule = s.opt.child_inherits_group;
  const int from_father = father != nullptr ? father->group : mother->group;
  int group;
  switch (rule) {
    case kFromMother:
      group = mother->group;
      break;
    case kFromFather:
      group = from_father;
      break;
    case kFromSameSexParent:
      group = child->sex == 1 ? mother->group : from_father;
      break;
    case kFromOppositeSexParent:
      group = child->sex == 1 ? from_father : mother->group;
      break;
    default:
      group = rule;
      break;
  }
  if (group < 1 || group >= MAXGROUPS) {
    stop("child %d would be born into group %d (child_inherits_group %d): groups are 1 to %d",
         child->id, group, rule, MAXGROUPS - 1);
  }
  return group;
}

double daughter_fmult(Sim& s, const person* mother) {
  const double f = fertmult(s.rng);
  double x = f * (1.0 - s.opt.alpha);
  x += mother->fmult * s.opt.alpha;
  x /= 2.5;
  x = std::log(x);
  x *= s.opt.betaT;
  x = std::exp(x);
  return x * 2.5;
}

}  // namespace

void birth(Sim& s, person* mother) {
  person& child = s.pop.persons.emplace_back();
  child.id = ++s.pop.last_person_id;
  child.mother = mother;
  child.birthdate = s.current_month;
  child.deathdate = 0;
  child.mstatus = ms_single;

  child.sex = rrandom(s.rng) >= s.opt.prop_males ? 1 : 0;

  person* father = nullptr;
  const struct marriage* union_now = mother->last_marriage;
  if (union_now != nullptr && union_now->reason_end == end_in_force &&
      union_now->husband != nullptr) {
    father = union_now->husband;
  } else if (s.opt.random_father == 1) {
    father = find_random_father(s, &child);
  }
  child.father = father;
  child.group = child_group(s, &child, mother, father);

  child.elder_sib_mother = mother->last_child;
  if (father != nullptr) child.elder_sib_father = father->last_child;
  publish(mother->last_child, &child);
  if (father != nullptr) publish(father->last_child, &child);

  child.fmult = child.sex == 1 ? daughter_fmult(s, mother) : 0.0;

  schedule(s, &child);
  ++s.pop.size_of_pop[0];
  ++s.pop.size_of_pop[child.group];
  schedule(s, mother);
  ++s.crnt_month_events[ev_birth];

  if (s.opt.marriage_queues == 1 && child.sex == 0) {
    install_in_order(s, &child, s.queues.marriage_queue[0], kMarriageQueue);
    child.mqueue_since = s.current_month;
  }
}

namespace {

// The birthdates of the men that the tests of marriage_allowable before
// anything that draws accept as the father of a child born to a woman born in
// `mother_birthdate`: aged at least random_father_min_age years (in whole
// years, months since birth divided by 12), and, unless scores come from the
// target distribution, within the bounds of the age difference.
struct Birthdates {
  int64_t first;
  int64_t last;
};
Birthdates fathers_birthdates(const Sim& s, int32_t mother_birthdate) {
  const int64_t youngest_age = 12 * std::max<int64_t>(s.opt.random_father_min_age, 0);
  Birthdates b{INT64_MIN, int64_t{s.current_month} - youngest_age};
  if (s.opt.marriage_eval != 2) {
    b.first = int64_t{mother_birthdate} - s.opt.marriage_agedif_max;
    b.last = std::min(b.last, int64_t{mother_birthdate} - s.opt.marriage_agedif_min);
  }
  return b;
}

// Puts in `slots` the slots of the bucket holding men born within `born`, in
// bucket order, and returns how many. Only the birthdates kept beside the
// bucket are read, which lets the search pass over most of a bucket without
// reading the records, scattered far beyond the caches in a large population.
// No branch depends on a slot: with one slot in several kept at random,
// mispredicted branches would leave the reads of the records that follow to be
// made one at a time instead of together.
int32_t born_within(const queue_element& bucket, Birthdates born, int32_t* slots) {
  int32_t n = 0;
  for (int32_t k = 0; k < bucket.count; ++k) {
    const int64_t birthdate = bucket.birthdates[k];
    slots[n] = k;
    n += (birthdate != kNotAFather) & (birthdate >= born.first) & (birthdate <= born.last);
  }
  return n;
}

// The kin test draws nothing, so the men of a bucket that pass every other
// test are gathered first (with the draws of the endogamy rule in their
// order, their records requested as they are found) and tested for kin
// afterwards, in bucket order, each man's parents and unions requested a few
// men ahead. Keeps those the test allows.
void keep_unrelated(std::vector<person*>& men, const KinTest& kin) {
  if (kin.allows_anyone()) return;
  constexpr size_t kAhead = 8;
  const size_t n = men.size();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) KinTest::fetch_relatives(men[i + kAhead]);
    if (kin.allows(men[i])) men[kept++] = men[i];
  }
  men.resize(kept);
}

// The men whom the kin test may refuse, found from the woman's side: the
// children and grandchildren of her parents and grandparents, and the
// partners of her unions. With complete chains (population/kin_chains.h)
// every man the test refuses is among them; some may appear twice.
void gather_kin(const KinTest& kin, std::vector<const person*>& men) {
  men.clear();
  for (const person* const* x = kin.kin_begin(); x != kin.kin_end(); ++x) {
    for (const person* c = (*x)->last_child; c != nullptr && child_of(*x, c);
         c = next_child(*x, c)) {
      men.push_back(c);
      for (const person* g = c->last_child; g != nullptr && child_of(c, g); g = next_child(c, g)) {
        men.push_back(g);
      }
    }
  }
  const person* woman = kin.woman();
  for (const struct marriage* u = woman->last_marriage; u != nullptr && u->wife == woman;
       u = u->wife_prior) {
    if (u->husband != nullptr) men.push_back(u->husband);
  }
}

// The slots, in order and each once, of the men of `bucket` born within
// `born` whom the kin test refuses, all of whom are among `kin_men`.
void refused_slots(const queue_element& bucket, Birthdates born,
                   const std::vector<const person*>& kin_men, const KinTest& kin,
                   std::vector<int32_t>& refused) {
  refused.clear();
  for (const person* man : kin_men) {
    if (man->event_bucket != &bucket) continue;
    const int32_t k = man->event_queue_index;
    if (k < 0 || k >= bucket.count || bucket.persons[k] != man) continue;
    const int64_t birthdate = bucket.birthdates[k];
    if (birthdate == kNotAFather || birthdate < born.first || birthdate > born.last) continue;
    if (!kin.allows(man)) refused.push_back(k);
  }
  std::sort(refused.begin(), refused.end());
  refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
}

// The man in the nth place among the `n` slots, the refused ones passed over.
person* nth_allowed(const queue_element& bucket, const int32_t* slots, int32_t n,
                    const std::vector<int32_t>& refused, size_t nth) {
  size_t r = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (r < refused.size() && refused[r] == slots[j]) {
      ++r;
    } else if (nth-- == 0) {
      return bucket.persons[slots[j]];
    }
  }
  return nullptr;
}

}  // namespace

person* find_random_father(Sim& s, person* child, int32_t tested_one_by_one) {
  const person* mother = child->mother;
  const KinTest kin(mother);
  const Birthdates born = fathers_birthdates(s, mother->birthdate);
  std::vector<int32_t>& slots = s.market.father_slots;
  std::vector<person*>& candidates = s.market.father_candidates;
  std::vector<const person*>& kin_men = s.market.father_kin;
  std::vector<int32_t>& refused = s.market.father_refused;
  bool kin_gathered = false;
  const int start = static_cast<int>(rrandom(s.rng) * (MAXUMONTHS - 1));
  for (int i = 0; i < MAXUMONTHS; ++i) {
    const queue_element& bucket = s.queues.event_queue[(start + i) % MAXUMONTHS];
    if (bucket.count == 0) {
      // An empty bucket still costs one step of the stream.
      irandom(s.rng);
      continue;
    }
    // The tests of marriage_allowable in its order, the kin test put last.
    // Women are refused whatever their birthdate, so the age tests and the
    // test of sex are made together on the bucket's birthdates.
    if (slots.size() < static_cast<size_t>(bucket.count)) slots.resize(bucket.count);
    const int32_t n = born_within(bucket, born, slots.data());
    if (n > tested_one_by_one && s.pop.kin_chains_complete && s.opt.endogamy == 0.0 &&
        !kin.allows_anyone()) {
      // Many men and no draw among them: rather than reading every man's
      // record and his parents', pass over those her kin test refuses.
      if (!kin_gathered) gather_kin(kin, kin_men);
      kin_gathered = true;
      refused_slots(bucket, born, kin_men, kin, refused);
      const size_t allowed = static_cast<size_t>(n) - refused.size();
      const double u = rrandom(s.rng);
      if (allowed > 0) {
        const auto nth = static_cast<size_t>(static_cast<double>(allowed - 1) * u);
        return nth_allowed(bucket, slots.data(), n, refused, nth);
      }
      continue;
    }
    candidates.clear();
    for (int32_t j = 0; j < n; ++j) {
      person* man = bucket.persons[slots[j]];
      // Without an endogamy rule nothing more of the record is read here.
      if (s.opt.endogamy == 0.0 || check_endogamy(s, man, mother) == 1) {
        if (!kin.allows_anyone()) KinTest::fetch_record(man);
        candidates.push_back(man);
      }
    }
    keep_unrelated(candidates, kin);
    const double u = rrandom(s.rng);
    if (!candidates.empty()) {
      const size_t j = candidates.size();
      return candidates[static_cast<size_t>(static_cast<double>(j - 1) * u)];
    }
  }
  // Every bucket was searched: every man on the event queue was an attempt.
  int attempts = 0;
  for (const queue_element& bucket : s.queues.event_queue) {
    for (int32_t k = 0; k < bucket.count; ++k) attempts += bucket.persons[k]->sex == 0 ? 1 : 0;
  }
  tamrel_logf(s.log, 20, "month:%d child:%d No qualified father found in %d attempts\n",
              s.current_month, child->id, attempts);
  return nullptr;
}

}  // namespace tamrel

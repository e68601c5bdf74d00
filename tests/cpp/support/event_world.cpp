/*
 * Builds small populations, unions and rate tables by hand and puts persons on the event calendar,
 * so that a test can start from an exact state. Rate chains come from the run's own block store,
 * and one chain may fill many slots, so a change to its blocks shows in all of them. Rates belong
 * in place before a person is scheduled, since the event is drawn from them.
 */
#include "support/event_world.h"

#include "engine/event_queue.h"
#include "random/rng.h"

namespace tamrel::testing {

age_block* chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks) {
  age_block* first = nullptr;
  age_block* prev = nullptr;
  for (const auto& [upper, lambda] : blocks) {
    age_block* b = s.rates.new_block();
    b->upper_age = upper;
    // Blocks {180, x} and {2400, y} get widths 180 and 2220.
    b->width = upper - (prev != nullptr ? prev->upper_age : 0);
    b->lambda = lambda;
    b->prev = prev;
    if (prev != nullptr) prev->next = b;
    if (first == nullptr) first = b;
    prev = b;
  }
  return first;
}

age_block* flat_chain(Sim& s, double lambda) {
  return chain(s, {{2400, lambda}});
}

void set_rate_all_mstatus(Sim& s, int group, int event, int sex, age_block* c) {
  for (int m = 0; m < kMstatus; ++m) s.rates.rate_set[rate_index(group, event, sex, m)] = c;
}

void base_rates(Sim& s, int numgroups, age_block* death_chain) {
  s.rates.numgroups = numgroups;
  age_block* zero = flat_chain(s, kNever);
  for (int g = 1; g <= numgroups; ++g) {
    for (int sex = 0; sex < 2; ++sex) {
      set_rate_all_mstatus(s, g, ev_death, sex, death_chain);
      s.rates.rate_set[rate_index(g, ev_divorce, sex, ms_married)] = zero;
      s.rates.rate_set[rate_index(g, ev_divorce, sex, ms_cohabiting)] = zero;
    }
    for (int m = 0; m < kMstatus; ++m) {
      for (int par = 0; par < kParities; ++par)
        s.rates.birth_rate_set[birth_index(g, m, par)] = zero;
    }
  }
}

person* add_person(Sim& s, int sex, int group, int birthdate, int mstatus) {
  person& p = s.pop.persons.emplace_back();
  p.id = ++s.pop.last_person_id;
  p.sex = sex;
  p.group = group;
  p.birthdate = birthdate;
  p.mstatus = mstatus;
  p.fmult = sex == 1 ? 1.0 : 0.0;
  // Slot 0 holds the total, so a person of group 2 raises slots 0 and 2.
  ++s.pop.size_of_pop[0];
  ++s.pop.size_of_pop[group];
  return &p;
}

marriage* add_union(Sim& s, person* husband, person* wife, int start, int reason_end, int end_date,
                    int status) {
  const int32_t id = s.pop.marriages.empty() ? 1 : s.pop.marriages.back().id + 1;
  marriage& m = s.pop.marriages.emplace_back();
  m.id = id;
  m.husband = husband;
  m.wife = wife;
  m.start_date = start;
  m.end_date = end_date;
  m.reason_end = reason_end;
  // The prior links are taken before last_marriage is overwritten; otherwise the union would be
  // its own predecessor and a walk along the chain would never end.
  m.husband_prior = husband->last_marriage;
  m.wife_prior = wife->last_marriage;
  husband->last_marriage = &m;
  wife->last_marriage = &m;
  // An ended union leaves both partners' mstatus as it was.
  if (reason_end == end_in_force) {
    husband->mstatus = status;
    wife->mstatus = status;
  }
  return &m;
}

void link_child(person* child, person* mother, person* father) {
  child->mother = mother;
  // The former youngest becomes the elder sibling, so children must be linked in order of birth.
  child->elder_sib_mother = mother->last_child;
  mother->last_child = child;
  if (father != nullptr) {
    child->father = father;
    child->elder_sib_father = father->last_child;
    father->last_child = child;
  }
}

void file_event(Sim& s, person* p, int month, int event) {
  p->next_event = event;
  // The calendar is a ring: month MAXUMONTHS + 5 shares bucket 5.
  enqueue(s, p, s.queues.event_queue[month % MAXUMONTHS]);
}

void schedule_now(Sim& s, person* p) {
  schedule(s, p);
}

// `from` is a copy, so the caller's generator stays put. Equal states give 0, and a match after
// exactly `limit` steps still counts.
int steps_between(Rng from, const Rng& to, int limit) {
  for (int n = 0; n <= limit; ++n) {
    if (from.ceed == to.ceed) return n;
    irandom(from);
  }
  return -1;
}

}  // namespace tamrel::testing

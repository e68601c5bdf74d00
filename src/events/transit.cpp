#include "events/transit.h"

#include "base/errors.h"
#include "engine/event_queue.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// A child older than this (in months) no longer moves with its mother, nor
// does any older sibling.
constexpr int kMaxMinorAge = 263;

void check_group(const person* q, int group) {
  if (group < 1 || group >= MAXGROUPS) {
    stop("person %d in group %d: groups are 1 to %d", q->id, group, MAXGROUPS - 1);
  }
}

}  // namespace

void assemble_household(Sim& s, person* p, std::vector<person*>& household) {
  household.clear();
  household.push_back(p);
  if (s.opt.hhmigration == 0) return;

  if (p->sex == 1) {
    for (marriage* m = p->last_marriage; m != nullptr; m = m->wife_prior) {
      if (m->reason_end == end_in_force && m->husband != nullptr) household.push_back(m->husband);
    }
    add_minor_children(s, p, household);
    return;
  }
  for (marriage* m = p->last_marriage; m != nullptr; m = m->husband_prior) {
    if (m->wife == nullptr) continue;
    if (m->reason_end == end_in_force) {
      household.push_back(m->wife);
      add_minor_children(s, m->wife, household);
    } else if (m->reason_end == end_widowhood || m->reason_end == end_cohab_death) {
      add_minor_children(s, m->wife, household);
    }
  }
}

void add_minor_children(Sim& s, person* w, std::vector<person*>& household) {
  for (person* c = w->last_child; c != nullptr; c = c->elder_sib_mother) {
    if (c->deathdate != 0) continue;
    if (s.current_month - c->birthdate > kMaxMinorAge) break;
    if (c->last_marriage == nullptr) household.push_back(c);
  }
}

void transit(Sim& s, person* p) {
  const int event = p->next_event;
  const int destination = event - 3;
  check_group(p, destination);

  std::vector<person*>& household = s.market.household;
  assemble_household(s, p, household);
  for (size_t i = 0; i < household.size(); ++i) {
    person* q = household[i];
    // The mover heads the list; should the links lead back to it, it has moved already.
    if (i > 0 && q == p) continue;
    if (q->group == destination) {
      if (q == p) schedule(s, p);
      continue;
    }
    check_group(q, q->group);
    --s.pop.size_of_pop[q->group];
    ++s.pop.size_of_pop[destination];

    transit_record& record = s.pop.transits.emplace_back();
    record.month = s.current_month;
    record.from_group = q->group;
    record.to_group = destination;
    record.next = q->transit_history;
    q->transit_history = &record;
    q->group = destination;

    if (q->mqueue_state != 0) {
      queue_delete(s, q, kMarriageQueue);
      // With one searching sex a waiting man never searches: off the queue he
      // could not marry at all, so he waits again, from now on.
      if (s.opt.marriage_queues == 1 && q->sex == 0) {
        install_in_order(s, q, s.queues.marriage_queue[0], kMarriageQueue);
        q->mqueue_since = s.current_month;
      }
    }
    if (q != p) queue_delete(s, q, kEventQueue);
    schedule(s, q);
  }
  ++s.crnt_month_events[event];
}

}  // namespace tamrel

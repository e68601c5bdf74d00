#include "events/unions.h"

#include "base/errors.h"
#include "base/shared_field.h"
#include "engine/event_queue.h"
#include "events/death.h"
#include "random/rng.h"
#include "state/sim.h"
#include "types/market_state.h"
#include "types/rate_store.h"

namespace tamrel {

namespace {

// The cohabitation table of a person, or null; the group and sex are checked
// before they index the table.
const age_table* cohab_table(const Sim& s, const person* p) {
  if (p->group < 0 || p->group >= MAXGROUPS || p->sex < 0 || p->sex > 1) {
    stop("person %d has group %d and sex %d, outside the rate tables", p->id, p->group, p->sex);
  }
  return s.rates.cohab_probs[gs_index(p->group, p->sex)];
}

// True when the new union of `a` and `b` is a cohabitation. Draws one uniform
// when a table applies.
bool draw_cohabitation(Sim& s, const person* a, const person* b) {
  const person* owner = a;
  const age_table* table = cohab_table(s, a);
  if (table == nullptr) {
    owner = b;
    table = cohab_table(s, b);
  }
  if (table == nullptr) return false;
  const int age = s.current_month - owner->birthdate;
  const age_table* row = table;
  while (row->upper_age < age && row->next != nullptr) row = row->next;
  const double u = rrandom(s.rng);
  return row->prob > u;
}

void count_age_difference(Sim& s, const person* husband, const person* wife) {
  const int k = (wife->birthdate - husband->birthdate) / 12 + 200;
  if (k < 0 || k >= kAgeDiffSlots || wife->group < 0 || wife->group >= MAXGROUPS) {
    stop("age difference %d years of union in group %d outside the target tables", k - 200,
         wife->group);
  }
  ++s.market.marriage_ageobs[wife->group * kAgeDiffSlots + k];
  ++s.market.marriage_tots[wife->group];
}

}  // namespace

void new_marriage(Sim& s, person* a, person* b) {
  bool cohabitation = false;
  if (a->mstatus == ms_cohabiting) {
    // The couple's cohabitation becomes a marriage; nothing is drawn.
    if (a->last_marriage == nullptr) stop("cohabiting person %d has no union", a->id);
    a->last_marriage->end_date = s.current_month;
    publish(a->last_marriage->reason_end, static_cast<int32_t>(end_cohab_to_marriage));
  } else {
    cohabitation = draw_cohabitation(s, a, b);
  }

  person* husband = a->sex == 1 ? b : a;
  person* wife = a->sex == 1 ? a : b;

  const marriage* previous = s.pop.last_marriage();
  const int32_t id = previous == nullptr ? 1 : previous->id + 1;
  marriage& m = s.pop.marriages.emplace_back();
  m.id = id;
  m.wife = wife;
  m.husband = husband;
  m.start_date = s.current_month;
  m.end_date = 0;
  m.reason_end = end_in_force;
  m.husband_prior = husband->last_marriage;
  m.wife_prior = wife->last_marriage;

  publish(husband->last_marriage, &m);
  publish(wife->last_marriage, &m);
  // Only a man and a woman keep the chains of unions as kin_chains_complete
  // has them (a partner's chain would start with a union of another role).
  if (husband->sex != 0 || wife->sex != 1) s.pop.kin_chains_complete = false;
  const int32_t status = cohabitation ? ms_cohabiting : ms_married;
  husband->mstatus = status;
  wife->mstatus = status;

  if (s.opt.marriage_eval == 2) count_age_difference(s, husband, wife);

  schedule(s, husband);
  schedule(s, wife);
}

void divorce(Sim& s, person* p) {
  marriage* m = p->last_marriage;
  if (m == nullptr) stop("person %d has a divorce event but no union", p->id);
  person* partner = p->sex == 1 ? m->husband : m->wife;
  if (partner == nullptr) stop("union %d of person %d has no partner", m->id, p->id);

  m->end_date = s.current_month;
  queue_delete(s, partner, kEventQueue);
  if (p->mstatus == ms_married) {
    publish(m->reason_end, static_cast<int32_t>(end_divorce));
    p->mstatus = ms_divorced;
    partner->mstatus = ms_divorced;
  } else {
    publish(m->reason_end, static_cast<int32_t>(end_cohab_dissolved));
    p->mstatus = get_previous_mstatus(s, p);
    partner->mstatus = get_previous_mstatus(s, partner);
  }

  schedule(s, p);
  schedule(s, partner);
  ++s.crnt_month_events[ev_divorce];

  if (s.opt.marriage_queues == 1) {
    person* man = p->sex == 1 ? partner : p;
    install_in_order(s, man, s.queues.marriage_queue[0], kMarriageQueue);
    man->mqueue_since = s.current_month;
  }
}

}  // namespace tamrel

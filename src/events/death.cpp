/*
 * Takes a dead person out of the living counts and the marriage queue, closes the unions still in
 * force and reschedules each surviving partner. The survivor of a marriage becomes widowed; the
 * survivor of a cohabitation returns to the status left by earlier unions, which
 * get_previous_mstatus reads from the chain.
 */
#include "events/death.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/shared_field.h"
#include "engine/event_queue.h"
#include "state/sim.h"

namespace tamrel {

namespace {

void leave_living_counts(Sim& s, const person* p) {
  if (p->group < 0 || p->group >= MAXGROUPS) {
    stop("person %d has group %d outside 1 to %d", p->id, p->group, MAXGROUPS - 1);
  }
  // Slot 0 counts the living of all groups together, so a death lowers two slots.
  --s.pop.size_of_pop[0];
  --s.pop.size_of_pop[p->group];
}

}  // namespace

void death(Sim& s, person* p) {
  leave_living_counts(s, p);
  publish(p->deathdate, s.current_month);
  if (p->mqueue_state != 0) queue_delete(s, p, kMarriageQueue);

  const bool woman = p->sex != 0;
  // Widowhood or the end of a cohabitation is decided by the deceased's own
  // status, for every union still in force (a loaded population may hold two).
  const bool was_married = p->mstatus == ms_married;
  for (marriage* m = p->last_marriage; m != nullptr; m = woman ? m->wife_prior : m->husband_prior) {
    if (m->reason_end != end_in_force) continue;
    person* partner = woman ? m->husband : m->wife;
    m->end_date = s.current_month;
    publish(m->reason_end, static_cast<int32_t>(was_married ? end_widowhood : end_cohab_death));
    if (partner == nullptr) continue;
    // The pending event belongs to the old status: it leaves the queue before schedule sets a new
    // one below.
    queue_delete(s, partner, kEventQueue);
    partner->mstatus = was_married ? ms_widowed : get_previous_mstatus(s, partner);
    // With one searching sex every unmarried man waits on the male queue.
    if (s.opt.marriage_queues == 1 && partner->sex == 0 && partner->mstatus != ms_married &&
        partner->mqueue_state == 0) {
      install_in_order(s, partner, s.queues.marriage_queue[0], kMarriageQueue);
      partner->mqueue_since = s.current_month;
    }
    schedule(s, partner);
  }
  ++s.crnt_month_events[ev_death];
}

int get_previous_mstatus(Sim& s, const person* p) {
  const bool woman = p->sex == 1;
  const marriage* last = p->last_marriage;
  if (last == nullptr) return ms_single;
  // Starts one union back, since the latest is the cohabitation now ending. Dissolved
  // cohabitations are passed over: a divorce, then two cohabitations, still gives ms_divorced.
  for (const marriage* m = woman ? last->wife_prior : last->husband_prior; m != nullptr;
       m = woman ? m->wife_prior : m->husband_prior) {
    switch (m->reason_end) {
      case end_divorce:
        return ms_divorced;
      case end_widowhood:
        return ms_widowed;
      case end_in_force:
        return ms_married;
      case end_cohab_to_marriage:
        tamrel_log_errno(s.log, 40, "found maraftercohab but no marriage thereafter");
        break;
      default:
        break;
    }
  }
  return ms_single;
}

}  // namespace tamrel

#include "month/month.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/prefetch.h"
#include "engine/event_queue.h"
#include "engine/next_event.h"
#include "events/birth.h"
#include "events/death.h"
#include "events/marriage_market.h"
#include "events/transit.h"
#include "events/unions.h"
#include "random/rng.h"
#include "rates/lee_carter.h"
#include "state/sim.h"
#include "types/rate_store.h"

namespace tamrel {

namespace {

void debug_line(Sim& s, bool debug, const char* format, const person* p, int month) {
  if (debug) tamrel_logf(s.log, 10, format, p->id, month);
}

// Hands p to the handler of its next event. Codes without a handler leave p
// off the event queue until the next segment schedules everyone afresh.
void dispatch(Sim& s, person* p, bool debug) {
  const int month = s.current_month;
  const int event = p->next_event;
  switch (event) {
    case ev_death:
      debug_line(s, debug, "DBG dispatch death person=%d month=%d\n", p, month);
      death(s, p);
      debug_line(s, debug, "DBG return death person=%d month=%d\n", p, month);
      return;
    case ev_birth:
      debug_line(s, debug, "DBG dispatch birth person=%d month=%d\n", p, month);
      if (s.opt.option_marriage_after_childbirth == 1) {
        if (p->sex == 0) logmsg(s.log, "Male id attempting to give birth \n");
        if (p->mstatus != ms_married) {
          // The market files the mother again; the birth below reschedules her.
          marriage(s, p);
          queue_delete(s, p, kEventQueue);
        }
      }
      birth(s, p);
      debug_line(s, debug, "DBG return birth person=%d month=%d\n", p, month);
      return;
    case ev_divorce:
      debug_line(s, debug, "DBG dispatch divorce person=%d month=%d\n", p, month);
      divorce(s, p);
      debug_line(s, debug, "DBG return divorce person=%d month=%d\n", p, month);
      return;
    case ev_marriage:
      debug_line(s, debug, "DBG dispatch marriage person=%d month=%d\n", p, month);
      marriage(s, p);
      debug_line(s, debug, "DBG return marriage person=%d month=%d\n", p, month);
      return;
    default:
      break;
  }
  if (event >= ev_transit1 && event <= s.rates.numgroups + 3) {
    if (debug) {
      tamrel_logf(s.log, 10, "DBG dispatch transit person=%d month=%d next_event=%d\n", p->id,
                  month, event);
    }
    transit(s, p);
    debug_line(s, debug, "DBG return transit person=%d month=%d\n", p, month);
  }
}

}  // namespace

int process_month(Sim& s) {
  const bool debug = tamrel_debug_on();
  const int month = s.current_month;
  const int slot = month % MAXUMONTHS;
  queue_element& bucket = s.queues.event_queue[slot];
  if (debug) {
    tamrel_logf(s.log, 10, "DBG process_month start month=%d slot=%d queue_num=%d\n", month, slot,
                bucket.count);
  }

  s.segment_person_months += s.pop.size_of_pop[0];
  // Handlers add to and take from this bucket, so its count is read afresh
  // for every pick.
  while (bucket.count > 0) {
    ++s.segment_events;
    int nth = 0;
    if (bucket.count > 1) {
      nth = static_cast<int>(rrandom(s.rng) * bucket.count);
      if (nth == bucket.count) {
        if (debug) {
          tamrel_logf(s.log, 10, "\nError!? nth==e->num, %d; person p will be undefined.\n",
                      bucket.count - 1);
        }
        nth = bucket.count - 1;
      }
    }
    person* p = bucket.persons[nth];
    // In a large population the record of the person picked, and that of the
    // last one in the bucket, which moves into its slot, are cache misses:
    // ask for all of them at once rather than one after the other.
    prefetch_record(p);
    prefetch(&bucket.persons[bucket.count - 1]->event_queue_index);
    if (debug) {
      tamrel_logf(s.log, 10,
                  "DBG process_month pick month=%d slot=%d nth=%d queue_num=%d person_ptr=%p\n",
                  month, slot, nth, bucket.count, static_cast<void*>(p));
      tamrel_logf(s.log, 10,
                  "DBG process_month person id=%d sex=%d group=%d mstatus=%d next_event=%d\n",
                  p->id, p->sex, p->group, p->mstatus, p->next_event);
      tamrel_logf(s.log, 10,
                  "DBG before queue_delete person=%d event_queue_index=%d pointer_type=%d\n", p->id,
                  p->event_queue_index, p->pointer_type);
    }
    queue_delete(s, p, kEventQueue);
    if (debug) {
      tamrel_logf(s.log, 10,
                  "DBG after queue_delete person=%d next_event=%d event_queue_index=%d "
                  "pointer_type=%d\n",
                  p->id, p->next_event, p->event_queue_index, p->pointer_type);
    }
    dispatch(s, p, debug);
  }

  advance_lee_carter_month(s);
  return 1;
}

void new_events_for_all(Sim& s) {
  const bool debug = tamrel_debug_on();
  for (person& p : s.pop.persons) {
    if (p.sex != 0 && p.sex != 1 && debug) {
      tamrel_logf(s.log, 10, "\n\nError, invalid person, sex = %d\n", p.sex);
    }
    if (p.deathdate != 0) {
      p.next_event = ev_dead;
      continue;
    }
    if (s.opt.marriage_queues == 1 && p.sex == 0 && p.mstatus <= ms_widowed) {
      install_in_order(s, &p, s.queues.marriage_queue[0], kMarriageQueue);
      p.mqueue_since = s.current_month;
    }
    file_in_month(s, &p, date_and_event(s, &p));
  }
}

void initialize_segment_vars(Sim& s) {
  reset_rate_store(s.rates);

  // Deleting person by person resets everyone's queue bookkeeping; a delete
  // that frees no slot means the bookkeeping is corrupt, and looping on it
  // would never end.
  for (queue_element& bucket : s.queues.event_queue) {
    while (bucket.count > 0) {
      const int32_t before = bucket.count;
      queue_delete(s, bucket.persons[0], kEventQueue);
      if (bucket.count >= before)
        stop("event queue entry of person %d cannot be removed", bucket.persons[0]->id);
    }
  }
  for (queue_element& queue : s.queues.marriage_queue) {
    while (queue.count > 0) {
      const int32_t before = queue.count;
      person* last = queue.persons[queue.count - 1];
      queue_delete(s, last, kMarriageQueue);
      if (queue.count >= before)
        stop("marriage queue entry of person %d cannot be removed", last->id);
    }
  }

  s.opt.write_output = 0;
  s.opt.take_census = 0;
  s.opt.duration_of_segment = 0;
  s.lc.use_lc_rates = 0;
  s.reader.read_ax_or_bx = -1;
  s.opt.hhmigration = 0;
  s.lc.random_epsilon = 0;
  s.lc.fixed_epsilon = 0;
  s.rates.numgroups = 0;
}

}  // namespace tamrel

#include "month/month.h"

#include <algorithm>
#include <array>
#include <cstddef>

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

// How many slots ahead a bucket's records are requested while it is emptied.
constexpr int32_t kEmptyAhead = 8;

// Takes everyone off `queue` and resets their bookkeeping, leaving what
// taking each person out with queue_delete leaves: an empty queue that keeps
// its storage, and on every person who was on it the fields of one on no
// queue. One pass in slot order reads each record once, the records a few
// slots ahead requested early; queue_delete instead moves the last person
// into every freed slot and so writes two scattered records per person. A
// slot whose person does not name it back means the bookkeeping is corrupt.
template <typename OnQueue, typename Reset>
void empty_queue(queue_element& queue, OnQueue on_queue_at, Reset reset, const char* what) {
  person** slots = queue.persons.get();
  const int32_t n = queue.count;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kEmptyAhead < n) {
      const person* ahead = slots[i + kEmptyAhead];
      prefetch(&ahead->pointer_type);
      prefetch(&ahead->event_bucket);
    }
    person* p = slots[i];
    if (!on_queue_at(*p, i)) stop("%s entry of person %d cannot be removed", what, p->id);
    reset(*p);
    slots[i] = nullptr;
  }
  queue.count = 0;
}

void empty_queues(Sim& s) {
  for (queue_element& bucket : s.queues.event_queue) {
    empty_queue(
        bucket,
        [&bucket](const person& p, int32_t i) {
          return p.event_bucket == &bucket && p.event_queue_index == i;
        },
        [](person& p) {
          p.event_queue_index = -1;
          p.pointer_type = 0;
          p.event_bucket = nullptr;
        },
        "event queue");
  }
  for (int32_t sex = 0; sex < 2; ++sex) {
    empty_queue(
        s.queues.marriage_queue[sex],
        [sex](const person& p, int32_t i) {
          return p.sex == sex && p.mqueue_state != 0 && p.mqueue_index == i;
        },
        [](person& p) {
          p.mqueue_state = 0;
          p.mqueue_index = -1;
        },
        "marriage queue");
  }
}

// A person's fresh draw reads, besides the record itself, the union its
// clocks run from and, for a woman, the chain of her children (her parity).
// In a large population each is a wait for memory; at a portion boundary
// every living person is drawn in list order, so these records are requested
// in stages a few persons ahead (stage k follows the links one step further
// than stage k - 1) and the waits overlap. Nothing read changes.
constexpr int kDrawStages = 3;
constexpr std::size_t kDrawStep = 4;
constexpr std::size_t kDrawWindow = kDrawStages * kDrawStep + 1;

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
  auto& list = s.pop.persons;
  // The persons pass through a window: each is drawn when it leaves it, and
  // is given its stages of requests while it moves through.
  std::array<person*, kDrawWindow> window;
  std::size_t head = 0;
  std::size_t count = 0;
  auto next = list.begin();
  for (;;) {
    while (count < kDrawWindow && next != list.end()) {
      window[(head + count) % kDrawWindow] = &*next;
      ++next;
      ++count;
    }
    if (count == 0) break;
    // Written out here: in a function of their own, GCC finds the requests
    // free of effects and drops the call.
    for (int k = 0; k < kDrawStages; ++k) {
      const std::size_t d = static_cast<std::size_t>(kDrawStages - k) * kDrawStep;
      if (d >= count) continue;
      const person& q = *window[(head + d) % kDrawWindow];
      if (q.deathdate != 0) continue;
      const person* child = q.sex == 1 ? q.last_child : nullptr;
      for (int j = 0; j < k && child != nullptr; ++j) child = child->elder_sib_mother;
      if (k == 0) prefetch(q.last_marriage);
      if (child != nullptr) prefetch(child);
    }
    person& p = *window[head];
    head = (head + 1) % kDrawWindow;
    --count;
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

  empty_queues(s);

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

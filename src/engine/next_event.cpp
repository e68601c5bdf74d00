#include "engine/next_event.h"

#include "base/errors.h"
#include "base/log.h"
#include "rates/lee_carter.h"
#include "rates/waiting_time.h"
#include "state/sim.h"

namespace tamrel {

int date_and_event(Sim& s, person* p) {
  if (p->group < 0 || p->group >= MAXGROUPS || p->sex < 0 || p->sex > 1 || p->mstatus < 0 ||
      p->mstatus >= kMstatus) {
    stop("person %d has group %d, sex %d, marital status %d outside the rate tables", p->id,
         p->group, p->sex, p->mstatus);
  }
  RateStore& r = s.rates;
  const int now = s.current_month;
  const int age = now - p->birthdate;
  const int group = p->group;
  const int sex = p->sex;
  const int ms = p->mstatus;

  if (age == (s.compatibility_mode == 1 ? 1199 : 2399)) {
    p->next_event = ev_death;
    return now;
  }

  // Candidates in a fixed order; a later one wins only when strictly earlier.
  int best;
  if (r.lc_rate_set[gs_index(group, sex)] != nullptr) {
    best = lc_datev(s, group, sex, age, p);
  } else {
    best =
        draw_event_month(s, ev_death, r.rate_set[rate_index(group, ev_death, sex, ms)], *p, age, 0);
  }
  p->next_event = ev_death;

  if (sex == 1) {
    int parity = parity_of(*p);
    if (parity > kParities - 1) parity = kParities - 1;
    int earliest = now;
    if (p->last_child != nullptr) {
      int open = p->last_child->birthdate + static_cast<int>(s.opt.bint);
      if (open > earliest) earliest = open;
    }
    int month = draw_event_month(s, ev_birth, r.birth_rate_set[birth_index(group, ms, parity)], *p,
                                 age, earliest - now);
    if (month < best) {
      best = month;
      p->next_event = ev_birth;
    }
  }

  if (p->mqueue_state == 0 || s.opt.marriage_queues == 1) {
    int slot = rate_index(group, ev_marriage, sex, ms);
    age_block* chain = r.rate_set[slot];
    if (chain != nullptr) {
      int clock = age;
      // Without a union to measure from, a duration-specific rate runs on age.
      if (r.duration_specific[slot] != 0 && p->last_marriage != nullptr) {
        clock = ms == ms_cohabiting ? now - p->last_marriage->start_date
                                    : now - p->last_marriage->end_date;
      }
      int month = draw_event_month(s, ev_marriage, chain, *p, clock, 0);
      if (month < best) {
        best = month;
        p->next_event = ev_marriage;
        if (s.opt.marriage_queues == 1 && sex == 0) {
          tamrel_logf(s.log, 40, "marriage_queues==1 yet marriage event generated for %d\n", p->id);
          stop("\nmarriage_queues==1 yet marriage event gen'ed for %d\n", p->id);
        }
      }
    }
  }

  if (ms == ms_married || ms == ms_cohabiting) {
    int clock = p->last_marriage != nullptr ? now - p->last_marriage->start_date : age;
    int month = draw_event_month(s, ev_divorce, r.rate_set[rate_index(group, ev_divorce, sex, ms)],
                                 *p, clock, 0);
    if (month < best) {
      best = month;
      p->next_event = ev_divorce;
    }
  }

  int last_dest = r.numgroups < MAXGROUPS - 1 ? r.numgroups : MAXGROUPS - 1;
  for (int k = 1; k <= last_dest; ++k) {
    int event = ev_transit1 - 1 + k;
    int slot = rate_index(group, event, sex, ms);
    age_block* chain = r.rate_set[slot];
    if (chain == nullptr) continue;
    int clock = age;
    if (r.duration_specific[slot] != 0 && p->transit_history != nullptr) {
      clock = now - p->transit_history->month;
    }
    int month = draw_event_month(s, event, chain, *p, clock, 0);
    if (month < best) {
      best = month;
      p->next_event = event;
    }
  }
  return best;
}

}  // namespace tamrel

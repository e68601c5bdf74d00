#include "engine/next_event.h"

#include <algorithm>
#include <array>
#include <climits>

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

  // The uniforms are drawn in the fixed order of the candidates, but the
  // births are walked last: a woman's birth walk crosses her fertile years
  // month by month, and it can stop once it is past the month some other
  // event already holds.
  EventDraw birth{};
  bool births = false;
  if (sex == 1) {
    int parity = parity_of(*p);
    if (parity > kParities - 1) parity = kParities - 1;
    int earliest = now;
    if (p->last_child != nullptr) {
      int open = p->last_child->birthdate + static_cast<int>(s.opt.bint);
      if (open > earliest) earliest = open;
    }
    birth = begin_event_draw(s, ev_birth, r.birth_rate_set[birth_index(group, ms, parity)], *p, age,
                             earliest - now);
    births = true;
  }

  EventDraw union_start{};
  bool unions = false;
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
      union_start = begin_event_draw(s, ev_marriage, chain, *p, clock, 0);
      unions = true;
    }
  }

  EventDraw union_end{};
  bool ends = false;
  if (ms == ms_married || ms == ms_cohabiting) {
    int clock = p->last_marriage != nullptr ? now - p->last_marriage->start_date : age;
    union_end = begin_event_draw(s, ev_divorce, r.rate_set[rate_index(group, ev_divorce, sex, ms)],
                                 *p, clock, 0);
    ends = true;
  }

  // Filled up to n_moves; left uninitialized past it (this runs for every
  // living person at every portion boundary).
  std::array<EventDraw, MAXGROUPS> moves;
  std::array<int, MAXGROUPS> move_event;
  int n_moves = 0;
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
    move_event[n_moves] = event;
    moves[n_moves++] = begin_event_draw(s, event, chain, *p, clock, 0);
  }

  // The months of the events after the birth; a later event wins only when
  // strictly earlier, so a birth wins only before the death and by the
  // earliest of these.
  const int union_start_month = unions ? event_month(s, union_start) : 0;
  const int union_end_month = ends ? event_month(s, union_end) : 0;
  std::array<int, MAXGROUPS> move_month;
  int after_birth = INT_MAX;
  if (unions) after_birth = std::min(after_birth, union_start_month);
  if (ends) after_birth = std::min(after_birth, union_end_month);
  for (int i = 0; i < n_moves; ++i) {
    move_month[i] = event_month(s, moves[i]);
    after_birth = std::min(after_birth, move_month[i]);
  }

  if (births) {
    const int limit = after_birth < best ? after_birth + 1 : best;
    int month = event_month(s, birth, limit);
    if (month < best) {
      best = month;
      p->next_event = ev_birth;
    }
  }
  if (unions && union_start_month < best) {
    best = union_start_month;
    p->next_event = ev_marriage;
    if (s.opt.marriage_queues == 1 && sex == 0) {
      tamrel_logf(s.log, 40, "marriage_queues==1 yet marriage event generated for %d\n", p->id);
      stop("\nmarriage_queues==1 yet marriage event gen'ed for %d\n", p->id);
    }
  }
  if (ends && union_end_month < best) {
    best = union_end_month;
    p->next_event = ev_divorce;
  }
  for (int i = 0; i < n_moves; ++i) {
    if (move_month[i] < best) {
      best = move_month[i];
      p->next_event = move_event[i];
    }
  }
  return best;
}

}  // namespace tamrel

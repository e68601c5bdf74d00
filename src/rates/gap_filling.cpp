/*
 * Completes the rate store for a segment by giving empty slots the chain of a neighbouring slot.
 * fill_rate_gaps settles the number of groups, lets the Lee-Carter step place its chains, seeds a
 * few group 1 slots with near-zero defaults, and then spreads chains across parities, marital
 * statuses and groups. Only pointers are copied, so many slots can share one chain, and
 * warn_about_rates recognises a default by its address. The order matters: each fill reads slots
 * that earlier steps have settled, and the target factors are computed from the filled store.
 */
#include "rates/gap_filling.h"

#include <cstdarg>
#include <cstdio>

#include "base/errors.h"
#include "base/log.h"
#include "population/names.h"
#include "rates/lee_carter.h"
#include "rates/targets.h"
#include "rates/waiting_time.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// Groups are numbered from 1 and index 0 is not a simulated group, so the highest usable number is
// one below the array size.
constexpr int kMaxGroup = MAXGROUPS - 1;
// Births are filled separately because their slots also depend on parity. Transit events are not
// in the list, so a chain missing there stays null.
constexpr int kGapEvents[] = {ev_marriage, ev_divorce, ev_death};

// A stand-in for a missing table: one block over the whole life span.
age_block* make_default_chain(RateStore& r, double lambda) {
  // Lambda is the log of monthly survival, so a tiny negative value means almost no events: at
  // -1e-14 the monthly probability 1 - exp(lambda) is about 1e-14.
  age_block* b = r.new_block();
  b->upper_age = MAXUMONTHS;
  b->width = MAXUMONTHS;
  b->lambda = lambda;
  b->mu = 0.0;
  b->modified_lambda = 0.0;
  b->prev = nullptr;
  b->next = nullptr;
  b->multiplier = Mult::usenullmult;
  return b;
}

// Only the pointer is taken: both slots then share the same blocks, and a change to a block shows
// through each of them. A null source leaves the slot empty.
void fill_if_empty(age_block*& slot, age_block* chain) {
  if (slot == nullptr) slot = chain;
}

// Formats into the 256-byte message buffer (longer texts are cut) and logs the
// result followed by a line feed.
__attribute__((format(printf, 2, 3))) void log_formatted(Sim& s, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  logmsg(s.log, "%s\n", buffer);
}

// Group 1 fills from the neighbouring status and parity, every higher group
// only from the group below.
void fill_birth_chains(RateStore& r) {
  // Both loops run upward so that a chain can travel several steps. If only parity 2 of a status
  // is given, parity 1 repeats parity 0, while parity 3 and above repeat parity 2. Single and
  // married women need their parity 0 seeded beforehand, as no other status supplies it.
  for (int m = ms_single; m <= ms_cohabiting; ++m) {
    if (m >= ms_divorced) {
      fill_if_empty(r.birth_rate_set[birth_index(1, m, 0)],
                    r.birth_rate_set[birth_index(1, m - 1, 0)]);
    }
    for (int p = 1; p < kParities; ++p) {
      fill_if_empty(r.birth_rate_set[birth_index(1, m, p)],
                    r.birth_rate_set[birth_index(1, m, p - 1)]);
    }
  }
  // Group 1 must be complete by now. Groups ascend, so a chain given only for group 1 reaches
  // group 3 by way of group 2.
  for (int m = ms_single; m <= ms_cohabiting; ++m) {
    for (int g = 2; g <= r.numgroups; ++g) {
      for (int p = 0; p < kParities; ++p) {
        fill_if_empty(r.birth_rate_set[birth_index(g, m, p)],
                      r.birth_rate_set[birth_index(g - 1, m, p)]);
      }
    }
  }
}

void fill_group1_chains(Sim& s) {
  RateStore& r = s.rates;
  for (int event : kGapEvents) {
    for (int sex = 0; sex < kSexes; ++sex) {
      for (int m = ms_single; m <= ms_cohabiting; ++m) {
        // Married persons' marriage slot is neither filled nor used as a test.
        if (event == ev_marriage && m == ms_married) continue;
        int slot = rate_index(1, event, sex, m);
        int source = rate_index(1, event, sex, m - 1);
        if (r.rate_set[slot] != nullptr) continue;
        r.rate_set[slot] = r.rate_set[source];
        // The flag describes how the chain is to be read, so it has to travel with the pointer. A
        // slot with its own chain was skipped above and keeps its own flag.
        if (r.duration_specific[source] != 0) {
          r.duration_specific[slot] = 1;
          tamrel_logf(s.log, 10, "group 1 duration-specific event %s sex %s ms %s\n",
                      index_to_event(event), index_to_sex(sex), index_to_mstatus(m));
        }
      }
    }
  }
}

void fill_higher_group_chains(Sim& s) {
  RateStore& r = s.rates;
  for (int event : kGapEvents) {
    for (int sex = 0; sex < kSexes; ++sex) {
      // Ascending order lets group g inherit what group g - 1 has itself just inherited. Marital
      // status stays fixed here, unlike in the group 1 fill.
      for (int g = 2; g <= r.numgroups; ++g) {
        for (int m = ms_single; m <= ms_cohabiting; ++m) {
          int slot = rate_index(g, event, sex, m);
          int source = rate_index(g - 1, event, sex, m);
          if (r.rate_set[slot] != nullptr) continue;
          r.rate_set[slot] = r.rate_set[source];
          if (r.rate_set[slot] == nullptr && event == ev_death) {
            log_formatted(s,
                          "WARNING: rates for %s %s %s group %d are missing and default to  NULL\n",
                          index_to_mstatus(m), index_to_sex(sex), "death", g);
          }
          if (r.duration_specific[source] != 0) {
            r.duration_specific[slot] = 1;
            tamrel_logf(s.log, 10, "group %d duration-specific event %s sex %s ms %s\n", g,
                        index_to_event(event), index_to_sex(sex), index_to_mstatus(m));
          }
        }
      }
    }
  }
}

}  // namespace

int fill_rate_gaps(Sim& s) {
  RateStore& r = s.rates;
  tamrel_logf(s.log, 10, "Simulation will have %i groups\n", r.numgroups);
  tamrel_logf(s.log, 10, "Initial population has %i groups\n", s.pop.numgroups_in_ipop);
  // The count is only ever raised. With rates for 2 groups and an initial population of 3, the run
  // has 3 groups and the third inherits the rates of the second; with 3 and 2 it stays at 3.
  if (s.pop.numgroups_in_ipop > r.numgroups) r.numgroups = s.pop.numgroups_in_ipop;
  tamrel_logf(s.log, 10, "Simulation will have %i groups after reconciliation\n", r.numgroups);
  if (r.numgroups > kMaxGroup) {
    stop("the simulation has %d groups; at most %d groups are possible", r.numgroups, kMaxGroup);
  }

  // Two separate blocks are needed because warn_about_rates tells defaults from given rates by
  // comparing addresses, not lambdas.
  age_block* general_default = make_default_chain(r, -1e-14);
  age_block* birth_default = make_default_chain(r, -1e-13);

  // Runs before the seeding so that a Lee-Carter chain already occupies its death slot and the
  // default is not put there. It needs the reconciled group count.
  if (prepare_lee_carter(s) == -1) return -1;

  fill_if_empty(r.birth_rate_set[birth_index(1, ms_married, 0)], birth_default);
  fill_if_empty(r.birth_rate_set[birth_index(1, ms_single, 0)], birth_default);
  for (int sex = 0; sex < kSexes; ++sex) {
    fill_if_empty(r.rate_set[rate_index(1, ev_death, sex, ms_single)], general_default);
    fill_if_empty(r.rate_set[rate_index(1, ev_marriage, sex, ms_single)], general_default);
    // Divorce starts from the married status and marriage from the single one; the later statuses
    // of group 1 take their chains from there.
    fill_if_empty(r.rate_set[rate_index(1, ev_divorce, sex, ms_married)], general_default);
  }

  fill_birth_chains(r);
  fill_group1_chains(s);
  fill_higher_group_chains(s);

  // Expected births are summed over the chains in the store, so the factors can only be computed
  // once the gaps are filled.
  compute_target_adjustments(s);
  warn_about_rates(s, general_default, birth_default);
  // Comes after warn_about_rates because that function may still clear slots.
  index_rate_chains(s);
  logmsg(s.log, "after warn_about_rates in fill_rate_gaps\n");
  return 1;
}

// Despite its name this can change the store: with marriage queues on, it may clear the male
// marriage slots. Otherwise it only logs. An inherited chain counts as given, a default does not.
void warn_about_rates(Sim& s, const age_block* general_default, const age_block* birth_default) {
  RateStore& r = s.rates;
  const int groups = r.numgroups < kMaxGroup ? r.numgroups : kMaxGroup;
  logmsg(s.log, "\n checking rates for sanity\n");

  bool births = false;
  for (int g = 1; g <= groups; ++g) {
    const age_block* chain = r.birth_rate_set[birth_index(g, ms_married, 0)];
    if (chain != nullptr && chain != birth_default) births = true;
  }
  if (!births) {
    logmsg(s.log, "   ***NO BIRTH RATES specified for parity 0 married femalesof ANY group \n");
  }

  for (int sex = 0; sex < kSexes; ++sex) {
    bool found = false;
    for (int g = 1; g <= groups; ++g) {
      const age_block* chain = r.rate_set[rate_index(g, ev_marriage, sex, ms_single)];
      if (chain != nullptr && chain != general_default) found = true;
    }
    if (!found) {
      log_formatted(s, "   ***NO MARRIAGE RATES for for  SINGLE %s of ANY group\n",
                    index_to_sex(sex));
    }
  }

  if (s.opt.marriage_queues == 1 && groups >= 1) {
    bool male_rates = false;
    for (int g = 1; g <= groups; ++g) {
      for (int m : {ms_single, ms_divorced, ms_widowed}) {
        const age_block* chain = r.rate_set[rate_index(g, ev_marriage, 0, m)];
        if (chain != nullptr && chain != general_default) male_rates = true;
      }
    }
    if (male_rates) {
      logmsg(s.log,
             "WARNING marriage_queues==1  yet marriage rates are                         specified "
             "for unmarried males THESE RATES WILL BE IGNORED.");
      // Clears the males' marriage slots of every group and status, defaults included. Only the
      // pointers go, so a chain also held by another slot stays intact there. If males have
      // nothing but defaults, this is not reached.
      for (int g = 0; g < MAXGROUPS; ++g) {
        for (int m = ms_single; m <= ms_cohabiting; ++m) {
          r.rate_set[rate_index(g, ev_marriage, 0, m)] = nullptr;
        }
      }
    }
  }

  for (int sex = 0; sex < kSexes; ++sex) {
    bool found = false;
    for (int g = 1; g <= groups; ++g) {
      const age_block* chain = r.rate_set[rate_index(g, ev_death, sex, ms_single)];
      if (chain != nullptr && chain != general_default) found = true;
    }
    if (!found) {
      log_formatted(s,
                    "   ***NO  DEATH RATES specified for  SINGLE %ss \n   ***of ANY group This is "
                    "unusual -- are you SURE you know \n   ***what you're doing\n",
                    index_to_sex(sex));
    }
  }

  for (int g = 1; g <= groups; ++g) {
    for (int e = 1; e < kEvents; ++e) {
      for (int sex = 0; sex < kSexes; ++sex) {
        for (int m = ms_single; m <= ms_cohabiting; ++m) {
          const age_block* chain = r.rate_set[rate_index(g, e, sex, m)];
          if (chain == nullptr || chain == general_default) continue;
          log_formatted(s, " CHECKING: group: %d - %s  - %s - %s - upperAge: %d", g,
                        index_to_event(e), index_to_sex(sex), index_to_mstatus(m),
                        chain->upper_age);
          // A zero width is reported but neither corrected nor fatal. A chain shared by several
          // slots is walked, and reported, once for each of them.
          for (const age_block* b = chain; b != nullptr; b = b->next) {
            if (b->width != 0) continue;
            log_formatted(s,
                          "* \n\n* group: %d event: %d, %s  sex:%d, %s mstatus:%d, %s,  \n* upper "
                          "age: %d  has rate with zero duration\n* crnt->width: %d ; "
                          "crnt->lambda: %7.4f\n  crnt->mu %7.4f, crnt->modified_lambda: %f* \n",
                          g, e, index_to_event(e), sex, index_to_sex(sex), m, index_to_mstatus(m),
                          b->upper_age, b->width, b->lambda, b->mu, b->modified_lambda);
          }
        }
      }
    }
  }

  logmsg(s.log, "done with warn_About_Rates..\n");
}

}  // namespace tamrel

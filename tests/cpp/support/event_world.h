// Small hand-built populations and rate stores for the tests of month
// processing and the event handlers.
#pragma once

#include <initializer_list>
#include <utility>

#include "state/sim.h"

namespace tamrel::testing {

// Hazards of a flat chain: an event due in the current month, and none before
// the maximum age (the draw still costs one uniform).
constexpr double kNow = -1e9;
constexpr double kNever = 0.0;

// A chain of blocks given as (upper age, lambda) pairs in increasing age.
age_block* chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks);
age_block* flat_chain(Sim& s, double lambda);

// Puts `c` in the rate_set slot of every marital status 0..5 of a group, event and sex.
void set_rate_all_mstatus(Sim& s, int group, int event, int sex, age_block* c);
// Death chains `c` for both sexes and all marital statuses of groups 1..numgroups,
// zero-rate birth chains for every marital status and parity, and zero-rate
// divorce chains for married and cohabiting persons, so that every draw of
// date_and_event has a chain.
void base_rates(Sim& s, int numgroups, age_block* death_chain);

// A living person counted in size_of_pop (not scheduled).
person* add_person(Sim& s, int sex, int group, int birthdate, int mstatus = ms_single);
// A union of husband and wife; in force unless reason_end says otherwise.
// In force it sets both partners' mstatus to `status`.
struct marriage* add_union(Sim& s, person* husband, person* wife, int start,
                           int reason_end = end_in_force, int end_date = 0,
                           int status = ms_married);
// Links a child born to mother (and father, if any) as their youngest.
void link_child(person* child, person* mother, person* father = nullptr);

// Files p in the bucket of `month` with the given next event.
void file_event(Sim& s, person* p, int month, int event);
// Gives p a next event drawn as the handlers do and files it.
void schedule_now(Sim& s, person* p);

// Number of generator steps from `from` to `to` (-1 if not reached within `limit`).
int steps_between(Rng from, const Rng& to, int limit = 100000);

}  // namespace tamrel::testing

#pragma once

namespace tamrel {

struct Sim;
struct person;

// One a_x or b_x line of the supervisory file.
void add_lc_rate_block(Sim& s, int years, int months, double value);
// The Lee-Carter step of gap filling: checks every record, builds the series,
// shares records with later groups. 1 when ready, -1 on an incomplete or
// inconsistent set (after logging).
int prepare_lee_carter(Sim& s);
// Month of death of p under the Lee-Carter model.
int lc_datev(Sim& s, int group, int sex, int age, person* p);
// Settles this month's k_t for every Lee-Carter group and sex and advances the error index.
void advance_lee_carter_month(Sim& s);
// The choice of the error index at the start of the run.
void choose_initial_epsilon(Sim& s);

}  // namespace tamrel

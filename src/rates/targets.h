#pragma once

namespace tamrel {

struct Sim;

int get_expected_number_of_births(Sim& s, int group);
int get_expected_number_of_transits(Sim& s, int group, int dest);
// The target step of gap filling: birth_adjust and transit_adjust for every target.
void compute_target_adjustments(Sim& s);

}  // namespace tamrel

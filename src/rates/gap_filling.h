#pragma once

namespace tamrel {

struct Sim;
struct age_block;

// Completes the rate store for the segment; 1 when ready, -1 when a
// Lee-Carter set is incomplete or inconsistent.
int fill_rate_gaps(Sim& s);
void warn_about_rates(Sim& s, const age_block* general_default, const age_block* birth_default);

}  // namespace tamrel

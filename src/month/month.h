/*
 * Runs one month's events, schedules the living and resets segment state.
 */
#pragma once

namespace tamrel {

struct Sim;

int process_month(Sim& s);
void new_events_for_all(Sim& s);
void initialize_segment_vars(Sim& s);

}  // namespace tamrel

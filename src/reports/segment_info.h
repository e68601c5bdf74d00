/*
 * Declares a segment report over one run's Sim, forward-declared because a reference suffices.
 */
#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;

void print_segment_info(Sim& s, std::FILE* file);

}  // namespace tamrel

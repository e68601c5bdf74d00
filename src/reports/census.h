#pragma once

#include <cstdio>

#include "types/census_tallies.h"

namespace tamrel {

struct Sim;

// Category names in tally slot order; the child list ends with "NUMCAT",
// which marks the end and is never written.
extern const char* const a_tally_to_string[kAgedCategories];
extern const char* const c_tally_to_string[kChildCategories + 1];

void census(Sim& s);
void child_census(Sim& s);
// Takes both halves of the census and writes the four lines of the year.
void write_census(Sim& s, std::FILE* file, int year);

}  // namespace tamrel

#pragma once

#include <cstdio>

#include "types/census_tallies.h"

namespace tamrel {

struct Sim;

// Category names in tally slot order; the child list ends with "NUMCAT",
// which marks the end and is never written.
extern const char* const a_tally_to_string[kAgedCategories];
extern const char* const c_tally_to_string[kChildCategories + 1];

// The aged and the child half of a census taken at once, into s.census.
void census(Sim& s);
void child_census(Sim& s);
// Takes both halves of the census at once and writes the four lines of the year.
void write_census(Sim& s, std::FILE* file, int year);

// The census of the current month for the run's census file. With two threads
// or more it is counted on threads of its own while the run goes on, and
// written by finish_census(), which the next census calls first; the run
// calls it at the end of each segment. Either way the file is the same.
void start_census(Sim& s, int year);
void finish_census(Sim& s);

}  // namespace tamrel

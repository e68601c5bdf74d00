#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;

void census(Sim& s);
void child_census(Sim& s);
// Takes both halves of the census and writes the four lines of the year.
void write_census(Sim& s, std::FILE* file, int year);

}  // namespace tamrel

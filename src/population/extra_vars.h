// Extra per-person variables (.opox).
#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;
struct person;

void put_extra(Sim& s, person& p, int position, float value);
float get_extra(Sim& s, const person* p, int position);
int read_xtra(Sim& s, std::FILE* file, int count);
void write_xtra(Sim& s, std::FILE* file);  // writes every person's line; the caller closes the file

}  // namespace tamrel

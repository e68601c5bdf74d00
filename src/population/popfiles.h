// Readers and writers of the population files: persons (.opop), unions (.omar)
// and transition histories (.otx).
#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;
struct person;
struct marriage;

int read_initial_pop(Sim& s, std::FILE* file);  // returns the number of lines read
void read_marlist(Sim& s, std::FILE* file);
void read_otx(Sim& s, std::FILE* file);
void write_person(const person& p, std::FILE* file);
void write_marriage(const marriage& m, std::FILE* file);
void write_popfiles(Sim& s, int segment);  // 0: final files; k: numbered files of segment k

}  // namespace tamrel

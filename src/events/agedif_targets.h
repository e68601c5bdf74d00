#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;
struct person;

void initialize_marriage_targets(Sim& s);
// The distribution score of a couple (marriage_eval 2).
double distribution_score(Sim& s, const person* husband, const person* wife);
void evaluate_marmkt(Sim& s, std::FILE* file);

}  // namespace tamrel

/*
 * Draws text population pyramids from living persons, by sex and age.
 */
#pragma once

#include <cstdio>

namespace tamrel {

struct Sim;

void population_pyramid(Sim& s, std::FILE* file);

}  // namespace tamrel

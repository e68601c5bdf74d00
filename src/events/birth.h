#pragma once

namespace tamrel {

struct Sim;
struct person;

void birth(Sim& s, person* mother);
person* find_random_father(Sim& s, person* child);

}  // namespace tamrel

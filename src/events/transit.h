#pragma once

#include <vector>

namespace tamrel {

struct Sim;
struct person;

void transit(Sim& s, person* p);
// The household of p, p first (only p unless household migration is on).
void assemble_household(Sim& s, person* p, std::vector<person*>& household);
void add_minor_children(Sim& s, person* w, std::vector<person*>& household);

}  // namespace tamrel

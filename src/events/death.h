/*
 * The death event, and the status lookup that divorce also uses.
 */
#pragma once

namespace tamrel {

struct Sim;
struct person;

void death(Sim& s, person* p);
int get_previous_mstatus(Sim& s, const person* p);

}  // namespace tamrel

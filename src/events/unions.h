/*
 * Declares the union events; dispatch in month.cpp calls divorce for ev_divorce.
 */
#pragma once

namespace tamrel {

struct Sim;
struct person;

void new_marriage(Sim& s, person* a, person* b);
void divorce(Sim& s, person* p);

}  // namespace tamrel

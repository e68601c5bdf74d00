#pragma once

namespace tamrel {

struct Sim;

// Rebuilds the file's birth chains as one-month chains raised for the minimum birth interval.
void adjust_birth_for_bint(Sim& s);

}  // namespace tamrel

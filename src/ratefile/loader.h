// Reading the supervisory file portion by portion.
#pragma once

#include <string>

namespace tamrel {

struct Sim;

// Reads the next portion of the supervisory file (or a whole included file).
// 0: read to its end; 1: stopped at `run`; -1: a line was rejected.
int load(Sim& s, const std::string& path);

}  // namespace tamrel

// Reading the supervisory file portion by portion.
#pragma once

#include <string>

namespace tamrel {

struct Sim;

// Reads the next portion of the supervisory file (or a whole included file).
// 0: read to its end; 1: stopped at `run`; -1: a line was rejected.
int load(Sim& s, const std::string& path);

// Stops the run at the first `execute` line of the supervisory file or of a
// file it includes, in any portion, naming the file, the line and the
// command. Called before the first portion when the host refuses commands.
void refuse_execute_lines(Sim& s, const std::string& path);

}  // namespace tamrel

// The run's output directory and file names, and the opening of output files.
#pragma once

#include <string>

namespace tamrel {

struct Sim;

constexpr size_t kMaxName = 1024;

// The last non-empty component of `path`, split at any of `delimiters`;
// false when there is none or the path has buffer_size characters or more.
bool get_basename(const std::string& path, const char* delimiters, size_t buffer_size,
                  std::string& base);
// Appends `piece` to `buffer`, stopping the run when the result would not fit
// in 1024 bytes with its terminator. `what` names the thing being built.
void append_bounded(std::string& buffer, const char* piece, const char* what);
int create_output_fn_dir(Sim& s);
// Segment 0 opens the final files (.opop, .omar, .opox, .otx) under their
// partial names, removing a result left by an earlier run; k opens the
// numbered files of segment k under their own names.
void prepare_output_files(Sim& s, int segment);
[[noreturn]] void report_open_failure(Sim& s, const std::string& name);

// A final output file is written under this name and gets its own name only
// once it is complete, so a run that stops or is interrupted leaves no
// complete-looking result behind.
std::string partial_name(const std::string& final_name);
// Gives a completed partial file its final name; a file that was not opened
// under a partial name is left alone.
void publish_output(Sim& s, const std::string& final_name);

}  // namespace tamrel

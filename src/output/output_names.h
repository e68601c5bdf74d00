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
// The result suffix ends the output directory's name: a path separator or
// ".." in it would put the results, and the copy of the supervisory file,
// in another folder, perhaps over the supervisory file itself.
bool plain_result_suffix(const std::string& suffix);
constexpr const char* kSuffixRefused =
    "The result suffix may hold no path separator (/ or \\) and no \"..\": \"";
int create_output_fn_dir(Sim& s);
// Segment 0 opens the final files (.opop, .omar, .opox, .otx) under their
// partial names, removing a result left by an earlier run; k opens the
// numbered files of segment k under their own names.
void prepare_output_files(Sim& s, int segment);
// Stops the run when an input file (names with their suffixes) is one of the
// files the run would write or remove.
void refuse_overwriting_inputs(Sim& s);
// Removes every file of the output names' directories that this run could
// write (final, numbered, census and partial files), so that nothing of an
// earlier run with the same names passes for a result of this one.
void remove_earlier_results(Sim& s);
[[noreturn]] void report_open_failure(Sim& s, const std::string& name);

// A final output file is written under this name and gets its own name only
// once it is complete, so a run that stops or is interrupted leaves no
// complete-looking result behind.
std::string partial_name(const std::string& final_name);
// Gives a completed partial file its final name. A numbered file, never
// opened under a partial name, is left alone; a final file whose partial file
// is missing or cannot be renamed stops the run.
void publish_output(Sim& s, const std::string& final_name);

}  // namespace tamrel

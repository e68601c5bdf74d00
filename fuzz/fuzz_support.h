// Shared pieces of the fuzz targets: splitting one input into several files,
// a scratch directory per process, and a command runner that runs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamrel_fuzz {

// Parts of one input are separated by a line holding only "%%".
constexpr const char* kSeparator = "\n%%\n";

std::vector<std::string> split_parts(const uint8_t* data, size_t size, size_t max_parts);

// File names in the inputs must stay inside the scratch directory: an input
// holding a '/' (an absolute path, "..", a device) is skipped.
bool stays_in_scratch(const std::string& text);

// Creates a private scratch directory once per process and makes it the
// working directory; standard input is replaced by /dev/null.
void enter_scratch_directory();

// Empties and re-enters the subdirectory `name` of the scratch directory.
void fresh_subdirectory(const std::string& name);

void write_file(const std::string& path, const std::string& content);

// True when the supervisory file's lines are seen as the reader sees them:
// no line long enough to be read in pieces, no word assembled from quotes.
bool plain_lines(const std::string& text);

// The supervisory file with every `duration` line made `duration months` and
// every `segments` line `segments 2`, so that a run stays short.
std::string short_segments(const std::string& text, int months);

// Runs the simulation on the supervisory file `sup` (seed 7, compatibility
// mode 0) with `threads` census threads; a run that refuses its inputs with a
// message is a normal outcome.
void run_main1(const char* sup, int threads = 1);

// Number of times the supervisory file's `execute` reached the command
// runner (which the fuzz targets replace by one that runs nothing).
long commands_swallowed();

}  // namespace tamrel_fuzz

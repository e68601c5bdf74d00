// Fuzz target: a whole run whose segments last zero months. One input holds
// a supervisory file and the population files it names as "in" (in.opop,
// in.omar, in.otx, in.opox); every `duration` line is made `duration 0` and the
// number of segments is kept small, so each input exercises the start-up,
// the event generation for every person, the segment loop and the writing of
// all output files in a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "driver/main1.h"
#include "fuzz_support.h"

namespace {

// The rewriting below sees the lines as the reader does only when no line is
// long enough to be cut in pieces and no word is assembled from quotes.
bool plain_lines(const std::string& text) {
  if (text.find('"') != std::string::npos) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start >= 1000) return false;
    start = end + 1;
  }
  return true;
}

// Rewrites the lines whose first word is `duration` or `segments`.
std::string zero_length_segments(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    std::string head = start == std::string::npos ? "" : line.substr(start);
    if (head.rfind("duration", 0) == 0 && head.rfind("duration_specific", 0) != 0) {
      line = "duration 0";
    } else if (head.rfind("segments", 0) == 0) {
      line = "segments 2";
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = tamrel_fuzz::split_parts(data, size, 5);
  for (const std::string& part : parts) {
    if (!tamrel_fuzz::stays_in_scratch(part)) return -1;
  }
  if (!plain_lines(parts[0])) return -1;
  tamrel_fuzz::fresh_subdirectory("run");
  tamrel_fuzz::write_file("run.sup", zero_length_segments(parts[0]));
  tamrel_fuzz::write_file("in.opop", parts[1]);
  tamrel_fuzz::write_file("in.omar", parts[2]);
  tamrel_fuzz::write_file("in.otx", parts[3]);
  tamrel_fuzz::write_file("in.opox", parts[4]);

  char zeroth[] = "zerothArgument", sup[] = "run.sup", seed[] = "7", mode[] = "0", suffix[] = "f";
  char* argv[] = {zeroth, sup, seed, mode, suffix, nullptr};
  try {
    tamrel::main1(5, argv);
  } catch (const tamrel::Stop&) {
    // The run refused its inputs with a message.
  }
  return 0;
}

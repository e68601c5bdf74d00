// Fuzz target: a whole run whose segments last zero months. One input holds
// a supervisory file and the population files it names as "in" (in.opop,
// in.omar, in.otx, in.opox); every `duration` line is made `duration 0` and the
// number of segments is kept small, so each input exercises the start-up,
// the event generation for every person, the segment loop and the writing of
// all output files in a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = tamrel_fuzz::split_parts(data, size, 5);
  for (const std::string& part : parts) {
    if (!tamrel_fuzz::stays_in_scratch(part)) return -1;
  }
  if (!tamrel_fuzz::plain_lines(parts[0])) return -1;
  tamrel_fuzz::fresh_subdirectory("run");
  tamrel_fuzz::write_file("run.sup", tamrel_fuzz::short_segments(parts[0], 0));
  tamrel_fuzz::write_file("in.opop", parts[1]);
  tamrel_fuzz::write_file("in.omar", parts[2]);
  tamrel_fuzz::write_file("in.otx", parts[3]);
  tamrel_fuzz::write_file("in.opox", parts[4]);

  tamrel_fuzz::run_main1("run.sup");
  return 0;
}

// Fuzz target: a few simulated months. One input is a control byte (months
// and census threads), then a supervisory file and the files it names as
// "in" (in.opop, in.omar, in.otx), separated by "%%" lines. Every `duration`
// line is made 1 to 6 months long (the control byte says how many) and at
// most two segments run, so each input takes the fuzzed rates through the
// waiting-time walk, the event queue and every event handler in milliseconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const int months = 1 + data[0] % 6;
  // Up to three threads, so that a census may be counted beside the months.
  const int threads = 1 + data[0] / 6 % 3;
  std::vector<std::string> parts = tamrel_fuzz::split_parts(data + 1, size - 1, 4);
  for (const std::string& part : parts) {
    if (!tamrel_fuzz::stays_in_scratch(part)) return -1;
  }
  if (!tamrel_fuzz::plain_lines(parts[0])) return -1;
  tamrel_fuzz::fresh_subdirectory("run");
  tamrel_fuzz::write_file("run.sup", tamrel_fuzz::short_segments(parts[0], months));
  tamrel_fuzz::write_file("in.opop", parts[1]);
  tamrel_fuzz::write_file("in.omar", parts[2]);
  tamrel_fuzz::write_file("in.otx", parts[3]);

  tamrel_fuzz::run_main1("run.sup", threads);
  return 0;
}

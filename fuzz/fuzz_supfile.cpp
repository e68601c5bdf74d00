// Fuzz target: a supervisory file and up to two files it may include
// (inc1.sup, inc2.sup), read portion by portion as a run reads them, each
// portion followed by the birth-interval adjustment and the gap filling that
// consume what the reader stored.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/errors.h"
#include "fuzz_support.h"
#include "month/month.h"
#include "ratefile/loader.h"
#include "rates/bint_adjust.h"
#include "rates/gap_filling.h"
#include "state/sim.h"

namespace {

constexpr int kMaxPortions = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = tamrel_fuzz::split_parts(data, size, 3);
  for (const std::string& part : parts) {
    if (!tamrel_fuzz::stays_in_scratch(part)) return -1;
  }
  tamrel_fuzz::fresh_subdirectory("sup");
  tamrel_fuzz::write_file("main.sup", parts[0]);
  tamrel_fuzz::write_file("inc1.sup", parts[1]);
  tamrel_fuzz::write_file("inc2.sup", parts[2]);

  auto sim = std::make_unique<tamrel::Sim>();
  tamrel::Sim& s = *sim;
  s.log.file = tamrel::open_file("reader.log", "w");
  try {
    for (int portion = 0; portion < kMaxPortions; ++portion) {
      tamrel::initialize_segment_vars(s);
      int result = tamrel::load(s, "main.sup");
      if (result == -1) break;
      tamrel::adjust_birth_for_bint(s);
      tamrel::fill_rate_gaps(s);
      if (result == 0) break;
    }
  } catch (const tamrel::Stop&) {
    // A stop is the reader's answer to a file it refuses.
  }
  return 0;
}

// Fuzz target: the population readers. One input holds a person file (.opop),
// a union file (.omar), a transition history (.otx) and an extra-variable file
// (.opox), read in the order of a run's start-up; the first byte of the input
// chooses the number of extra variables (0: no .opox is read). What is read
// is then written back, which walks every link the readers set.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/errors.h"
#include "fuzz_support.h"
#include "population/extra_vars.h"
#include "population/id_index.h"
#include "population/popfiles.h"
#include "state/sim.h"

namespace {

// A stream reading `text`, which must outlive it.
tamrel::FilePtr memory_file(const std::string& text) {
  if (text.empty()) return tamrel::open_file("/dev/null", "r");
  return tamrel::FilePtr(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  tamrel_fuzz::enter_scratch_directory();
  const int extra = data[0] % 6;
  std::vector<std::string> parts = tamrel_fuzz::split_parts(data + 1, size - 1, 4);

  auto sim = std::make_unique<tamrel::Sim>();
  tamrel::Sim& s = *sim;
  s.log.file = tamrel::open_file("/dev/null", "w");
  s.files.pop_file_name = "in.opop";
  s.files.mar_file_name = "in.omar";
  s.files.otx_file_name = "in.otx";
  s.files.xtra_file_name = "in.opox";
  s.opt.size_of_extra = extra;
  s.opt.read_xtra_file = extra > 0;
  try {
    tamrel::FilePtr pop = memory_file(parts[0]);
    int lines = tamrel::read_initial_pop(s, pop.get());
    tamrel::FilePtr mar = memory_file(parts[1]);
    tamrel::read_marlist(s, mar.get());
    tamrel::FilePtr otx = memory_file(parts[2]);
    tamrel::read_otx(s, otx.get());
    tamrel::fix_pop_pointers(s);
    if (extra > 0) {
      tamrel::FilePtr xtra = memory_file(parts[3]);
      tamrel::read_xtra(s, xtra.get(), lines);
    }
    tamrel::delete_hash_table(s);
  } catch (const tamrel::Stop&) {
    return 0;
  }
  tamrel::FilePtr sink = tamrel::open_file("/dev/null", "w");
  for (const tamrel::person& p : s.pop.persons) tamrel::write_person(p, sink.get());
  for (const tamrel::marriage& m : s.pop.marriages) tamrel::write_marriage(m, sink.get());
  if (extra > 0) tamrel::write_xtra(s, sink.get());
  return 0;
}

// One simulation run owns all of its state in one object. Nothing here is
// process-wide: a second run in the same process starts from a fresh Sim.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/log.h"
#include "random/rng.h"
#include "types/census_tallies.h"
#include "types/id_table.h"
#include "types/market_state.h"
#include "types/options.h"
#include "types/queue_types.h"
#include "types/rate_store.h"
#include "types/reader_state.h"
#include "types/records.h"
#include "types/run_files.h"

namespace tamrel {

struct Sim {
  Log log;

  // Run control.
  std::string rate_file_name;
  std::string result_suffix;
  int32_t original_seed = 0;
  int32_t compatibility_mode = 0;
  int32_t current_segment = 0;
  int32_t current_month = 0;
  int32_t stop_month = 0;
  std::array<int32_t, 64> crnt_month_events{};
  std::array<int32_t, 2> time_waiting{};
  std::clock_t run_start_clock = 0;
  // Work of the current segment, logged at its end: living persons summed
  // over its months, and events taken from the event queue.
  int64_t segment_person_months = 0;
  int64_t segment_events = 0;

  Options opt;
  RunFiles files;
  ReaderState reader;
  RateStore rates;
  LeeCarterState lc;
  Population pop;
  IdIndex index;
  Rng rng;
  Queues queues;
  MarketState market;
  CensusTallies census;

  int age_of(const person& p) const { return current_month - p.birthdate; }
};

}  // namespace tamrel

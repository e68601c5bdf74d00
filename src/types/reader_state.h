// State of the supervisory-file reader that lives from line to line and from
// portion to portion: the resumption point and the rate section being read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_ptr.h"
#include "types/rate_store.h"

namespace tamrel {

struct ReaderState {
  // Resumption after `run`.
  FilePtr current_fp;
  int32_t current_fstatus = 0;
  int32_t current_lineno = 0;
  long current_offset = 0;
  int32_t include_depth = 0;            // files being read: 1 for the supervisory file
  std::vector<std::string> open_paths;  // the chain of files being read, outermost first

  // The rate section being read.
  int32_t event = 0;
  int32_t group = 0, sex = 0, mstatus = 0, parity = 0, dest = 0;
  age_block* current_block = nullptr;
  age_block* recall = nullptr;
  age_table* current_table = nullptr;
  age_table* recall_table = nullptr;
  age_table* last_table = nullptr;  // the last row filled in the open probability table
  int32_t reading_rate_table = 0;
  int32_t reading_epsilons = 0;
  int32_t reading_kt_values = 0;
  int32_t read_ax_or_bx = -1;

  // Where and why the last line was rejected ("file line N: message"), for
  // the message of the stop that follows a rejected portion.
  std::string last_error;
};

}  // namespace tamrel

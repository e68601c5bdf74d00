// Options of a run: the driver sets the defaults at the start of every run and
// the supervisory file's directives change them.
#pragma once

#include <array>
#include <cstdint>

#include "types/records.h"

namespace tamrel {

struct Options {
  // Run control (per segment where noted).
  int32_t num_segments = -1;        // -1 until the supervisory file sets it; 0 runs no segment
  int32_t duration_of_segment = 0;  // per segment
  int32_t firstyear = 0;
  int32_t write_output = 0;  // per segment
  int32_t take_census = 0;   // per segment
  int32_t read_xtra_file = 0;
  int32_t size_of_extra = 0;
  // Threads of the kin census, set by the host (command line, R option), not
  // by the supervisory file; results are the same for any number.
  int32_t threads = 1;

  // Demographic events.
  double prop_males = 0.5112;
  double bint = 9.0;
  double alpha = 0.0;
  double betaT = 1.0;
  int32_t hetfert = 1;
  int32_t hettrans = 0;
  int32_t hhmigration = 0;  // per segment
  int32_t random_father = 0;
  int32_t random_father_min_age = 15;
  int32_t child_inherits_group = -10;
  double endogamy = 0.0;

  // Marriage market.
  int32_t marriage_queues = 2;
  int32_t marriage_eval = 1;
  int32_t marriage_sample_size = 1000;
  int32_t option_marriage_after_childbirth = 0;
  double marriage_peak_age = 36.0;
  double marriage_slope_ratio = 2.0;
  int32_t marriage_agedif_max = 120;
  int32_t marriage_agedif_min = -120;
  std::array<float, MAXGROUPS> agedif_marriage_mean = initial_agedif(2.0f);
  std::array<float, MAXGROUPS> agedif_marriage_sd = initial_agedif(3.0f);

  std::array<double, 11> parameter{};  // parameter0 .. parameter10

  static std::array<float, MAXGROUPS> initial_agedif(float group0) {
    std::array<float, MAXGROUPS> a;
    a.fill(-199.0f);
    a[0] = group0;
    return a;
  }
};

}  // namespace tamrel

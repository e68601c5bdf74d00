/*
 * Writes the settings of one run segment to an open file as plain text, in blocks for input files,
 * fertility, nuptiality and migration. It only reads the run's state, so it can be called whenever
 * options, rates and file names have been filled in. Small scans of the rate tables reduce birth
 * factors, birth targets and transition targets to a yes or no, and two writers turn coded options
 * into words. Group 0 is left out of these scans.
 */
#include "reports/segment_info.h"

#include "state/sim.h"

namespace tamrel {

namespace {

// Highest group number to visit in the per-group loops, capped so that it stays a valid index.
// With MAXGROUPS at 60, a numgroups of 12 gives 12, while 60 or more gives 59.
int last_rate_group(const Sim& s) {
  return s.rates.numgroups < MAXGROUPS ? s.rates.numgroups : MAXGROUPS - 1;
}

// The factors lie in one flat array, kMstatus entries in a row for each group. The neutral factor
// is exactly 1.0, and the first entry that differs ends the scan.
bool birth_factors_given(const Sim& s) {
  for (int g = 1; g <= last_rate_group(s); ++g) {
    for (int m = 0; m < kMstatus; ++m) {
      // Written as a negated equality so that a NaN factor counts as given.
      if (!(s.rates.birth_rate_factors[g * kMstatus + m] == 1.0)) return true;
    }
  }
  return false;
}

// Only -1 stands for no target, so a target of 0 counts as given. The scan covers the whole table,
// whatever the number of groups in use.
bool birth_targets_given(const Sim& s) {
  for (int g = 1; g < MAXGROUPS; ++g) {
    if (s.rates.birth_target[g] != -1) return true;
  }
  return false;
}

// Any negative entry means no target and 0 is a real one. Pairs of a group with itself are looked
// at too.
bool transit_targets_given(const Sim& s) {
  for (int g = 1; g < MAXGROUPS; ++g) {
    for (int d = 1; d < MAXGROUPS; ++d) {
      if (s.rates.transit_target[pair_index(g, d)] >= 0) return true;
    }
  }
  return false;
}

void write_endogamy(std::FILE* file, double e) {
  if (e == 1.0) {
    std::fputs(" ENdogamy\n", file);
  } else if (e == -1.0) {
    std::fputs(" EXogamy\n", file);
  } else if (e == 0) {
    std::fputs(" random\n", file);
  } else if (e > 0) {
    std::fprintf(file, " %5lf of endogamous suitors accepted\n", e);
  } else {
    std::fprintf(file, " endgamy paremter %5lf ..  %5lf of EXogamous suitors accepted\n", e, -e);
  }
}

// Codes -10 to -13 name a parent to inherit from; any other value is printed as the fixed group,
// so 3 gives "always 3".
void write_group_identity(std::FILE* file, int rule) {
  switch (rule) {
    case -10:
      std::fputs(" inherited from MOTHER\n", file);
      break;
    case -11:
      std::fputs(" inherited from FATHER\n", file);
      break;
    case -12:
      std::fputs(" inherited from SAME SEX PARENT\n", file);
      break;
    case -13:
      std::fputs(" inherited from OPPOSITE SEX PARENT\n", file);
      break;
    default:
      std::fprintf(file, " always %d\n", rule);
  }
}

}  // namespace

void print_segment_info(Sim& s, std::FILE* file) {
  if (file == nullptr) return;
  const Options& o = s.opt;
  const RunFiles& f = s.files;

  std::fputs("\n\n - - - - - - - - - - - - - - - - - - - - - -  - - - - - \n\n", file);
  std::fprintf(file, "Segment NO:\t%d of %d set to run with following macro options\n",
               s.current_segment, o.num_segments);
  std::fprintf(file, "Duration: %d\n", o.duration_of_segment);
  std::fprintf(file, "Marriage sample size: %d\n", o.marriage_sample_size);

  std::fputs("\n-- I/O options --\n", file);
  std::fprintf(file, "Input pop file name\t%s\n", f.pop_file_name.c_str());
  if (f.mar_file_opened) {
    std::fprintf(file, "Input mar file name\t%s\n", f.mar_file_name.c_str());
  } else {
    std::fputs("No marriage file read\n", file);
  }
  if (f.otx_file_opened) {
    std::fprintf(file, "Transition history file:%s", f.otx_file_name.c_str());
  } else {
    std::fputs("Transition history file NOT read\n", file);
  }
  if (o.read_xtra_file != 0) {
    std::fprintf(file, "Xtra variables read from:%s\n ", f.xtra_file_name.c_str());
  } else {
    std::fputs("Xtra variables NOT read\n", file);
  }

  std::fputs("\n-- Fertility options --\n", file);
  std::fprintf(file, "Sex Ratio(prop male births):\t %lf\n", o.prop_males);
  std::fprintf(file, "Minimum Birth Interval:\t%f months\n", o.bint);
  std::fputs("Fertility Multipler inheritance specified:", file);
  // Both values must be neutral for a "no"; alpha 0 with betaT 0.5 still prints the two
  // parameters.
  if (o.alpha == 0 && o.betaT == 1) {
    std::fputs("no\n", file);
  } else {
    std::fprintf(file, "Fert Mult inheritance: alpha=%f betaT=%f\n", o.alpha, o.betaT);
  }
  std::fputs("Birth rate factors specified:", file);
  std::fputs(birth_factors_given(s) ? "yes\n" : "no\n", file);
  std::fputs("Birth Targets Specified:", file);
  std::fputs(birth_targets_given(s) ? "yes\n" : "no\n", file);
  if (o.random_father != 0) {
    std::fputs("Random_father enabled\n", file);
    std::fprintf(file, "min age random father:%d", o.random_father_min_age);
  } else {
    std::fputs("Random_father disabled\n", file);
  }

  std::fputs("\n-- Nuptiality Options --\n", file);
  std::fprintf(file, "marriage_queues==%d\n", o.marriage_queues);
  std::fputs("Endogamy/Exogamy:", file);
  write_endogamy(file, o.endogamy);
  // Any value other than 1 or 2 prints nothing about how marriages are evaluated.
  if (o.marriage_eval == 1) {
    std::fputs("marriages evaluated by 'preference' over age diff\n", file);
    std::fprintf(file, "marriage_peak_age %lf\n", o.marriage_peak_age);
    std::fprintf(file, "marriage_slope_ratio %lf\n", o.marriage_slope_ratio);
    std::fprintf(file, "marriage_agedif_max %d\n", o.marriage_agedif_max);
    std::fprintf(file, "marriage_agedif_min %d\n", o.marriage_agedif_min);
  } else if (o.marriage_eval == 2) {
    std::fputs("marriages evaluated by 'distribution' of age diff\n", file);
    for (int g = 1; g <= last_rate_group(s); ++g) {
      std::fprintf(file, "mean/sd of agediff for females of group:%d : %f/%f\n", g,
                   static_cast<double>(o.agedif_marriage_mean[g]),
                   static_cast<double>(o.agedif_marriage_sd[g]));
    }
  }

  std::fputs("\n-- Migration Options --\n", file);
  std::fputs("Transition rate targets set:", file);
  std::fputs(transit_targets_given(s) ? "yes\n" : "no\n", file);
  std::fputs("child group identity : ", file);
  write_group_identity(file, o.child_inherits_group);
  std::fputs("\n  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||\n\n", file);
  // Flushing hands the report to the system now, so it is not lost in the buffer if the run stops
  // abnormally later.
  std::fflush(file);
}

}  // namespace tamrel

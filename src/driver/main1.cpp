/*
 * Runs one simulation from its arguments to its final files, with all state in one Sim that main1
 * owns. start_up loads the first portion of the supervisory file, opens the log, inputs and final
 * outputs and reads the starting population; run_segments then simulates segment by segment,
 * loading further rates in between; finish_run writes the final state and closes the log. The
 * order within start_up matters, because the population file names must be complete before those
 * files are checked and opened. Failures leave as exceptions, which skip the remaining steps.
 */
#include "driver/main1.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/host.h"
#include "events/agedif_targets.h"
#include "month/month.h"
#include "output/output_names.h"
#include "population/extra_vars.h"
#include "population/id_index.h"
#include "population/kin_chains.h"
#include "population/popfiles.h"
#include "ratefile/loader.h"
#include "rates/bint_adjust.h"
#include "rates/gap_filling.h"
#include "rates/lee_carter.h"
#include "reports/census.h"
#include "reports/pyramid.h"
#include "reports/segment_info.h"
#include "reports/split_work.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// Counts the terminating zero byte, so the longest accepted suffix has 127 bytes.
constexpr size_t kMaxSuffix = 128;

double seconds_between(std::clock_t from, std::clock_t to) {
  return static_cast<double>(to - from) / CLOCKS_PER_SEC;
}

int last_person_id_in_list(Sim& s) {
  person* last = s.pop.last_person();
  return last == nullptr ? 0 : last->id;
}

void take_arguments(Sim& s, int argc, char** argv) {
  if (argc < 5) {
    tamrel_logf(s.log, 30, "Warning: Unexpected condition occurred - too few arguments");
    stop("stop!");
  }
  // Refuse names that cannot be held before anything is created.
  size_t name_length = std::strlen(argv[1]);
  if (name_length >= kMaxName) {
    stop("%s is too long (%zu bytes, max %zu)", "supervisory file name", name_length + 1, kMaxName);
  }
  size_t suffix_length = std::strlen(argv[4]);
  if (suffix_length >= kMaxSuffix) {
    stop("%s is too long (%zu bytes, max %zu)", "result suffix", suffix_length + 1, kMaxSuffix);
  }
  s.rate_file_name = argv[1];
  s.rng.ceed = std::atoi(argv[2]);
  s.compatibility_mode = std::atoi(argv[3]);
  s.result_suffix = argv[4];
  if (s.rng.ceed < 0) {
    stop("The random seed must not be negative (got %d)", s.rng.ceed);
  }
}

void open_log_file(Sim& s) {
  s.log.file = open_file(s.files.log_file_name, "w");
  if (!s.log.file) {
    stop("can't open log file: %s (%s)", s.files.log_file_name.c_str(), std::strerror(errno));
  }
}

// Groups without their own age-difference target inherit the nearest lower group's.
void inherit_agedif_targets(Sim& s) {
  // Ascending order lets a value travel through several groups: with group 1 at 2.0 and groups 2
  // and 3 at -199, group 2 takes 2.0 and group 3 then takes it from group 2. Mean and sd are
  // inherited separately, and group 0 has no lower group to inherit from.
  for (int g = 1; g < MAXGROUPS; ++g) {
    if (s.opt.agedif_marriage_mean[g] == -199.0f) {
      s.opt.agedif_marriage_mean[g] = s.opt.agedif_marriage_mean[g - 1];
    }
    if (s.opt.agedif_marriage_sd[g] == -199.0f) {
      s.opt.agedif_marriage_sd[g] = s.opt.agedif_marriage_sd[g - 1];
    }
  }
}

// Turns base names into file names by appending in place, so it may run only once: a base `town`
// becomes `town.opop`, and a second call would make it `town.opop.opop`.
void build_input_names(Sim& s) {
  RunFiles& f = s.files;
  tamrel_logf(s.log, 10, "base pop file name %s\n", f.pop_file_name.c_str());
  append_bounded(f.pop_file_name, ".opop", "input file name");
  tamrel_logf(s.log, 10, "initial pop file path %s\n", f.pop_file_name.c_str());
  append_bounded(f.mar_file_name, ".omar", "input file name");
  append_bounded(f.xtra_file_name, ".opox", "input file name");
  append_bounded(f.pyr_file_name, ".pyr", "output file name");
  append_bounded(f.stat_file_name, ".stat", "output file name");
  append_bounded(f.otx_file_name, ".otx", "input file name");
}

void open_input_files(Sim& s) {
  RunFiles& f = s.files;
  f.fd_pop = open_file(f.pop_file_name, "r");
  if (!f.fd_pop) {
    // The reason is taken before logging, because the logging calls may change errno.
    const char* reason = std::strerror(errno);
    tamrel_logf(s.log, 40, "can't open initial pop file; can't simulate: %s\n",
                f.pop_file_name.c_str());
    stop("can't open initial pop file; can't simulate: %s (%s)", f.pop_file_name.c_str(), reason);
  }
  f.fd_mar = open_file(f.mar_file_name, "r");
  if (!f.fd_mar) {
    logmsg(s.log, "can't openmarriage file Hope that's OK");
    tamrel_logf(s.log, 30, "can't openmarriage file Hope that's OK");
  }
  // Kept as a flag because read_initial_files closes the handle after reading, and an empty handle
  // would then no longer tell whether the file had been there.
  f.mar_file_opened = static_cast<bool>(f.fd_mar);
  f.fd_otx = open_file(f.otx_file_name, "r");
  if (!f.fd_otx) {
    logmsg(s.log,
           "Can't open transition history file. If you did not specify rates for transitions "
           "between groups, this is fine.\n");
  }
  f.otx_file_opened = static_cast<bool>(f.fd_otx);
  if (s.opt.read_xtra_file) {
    f.fd_xtra = open_file(f.xtra_file_name, "r");
    if (!f.fd_xtra) {
      const char* reason = std::strerror(errno);
      tamrel_logf(s.log, 40, "Extra file is named %s\n", f.xtra_file_name.c_str());
      stop("Can't open extra file despite being asked to.\n%s (%s)", f.xtra_file_name.c_str(),
           reason);
    }
  }
  for (int level : {20, 10}) {
    tamrel_logf(s.log, level, "%s%s|%s|%s|%s|%s|%s|\n",
                level == 20 ? "Output files: " : "output file names: ", f.pop_file_name.c_str(),
                f.mar_file_name.c_str(), f.xtra_file_name.c_str(), f.pyr_file_name.c_str(),
                f.stat_file_name.c_str(), f.otx_file_name.c_str());
  }
}

// Reads the persons first, then the marriage and transition records, and only then links them in
// fix_pop_pointers. Each handle is closed once its file is read. The hash table is deleted at the
// end, after the last reader, so nothing after this call may rely on it.
void read_initial_files(Sim& s) {
  RunFiles& f = s.files;
  int person_lines = read_initial_pop(s, f.fd_pop.get());
  f.fd_pop.reset();
  if (s.pop.persons.empty()) {
    tamrel_logf(s.log, 30, "Warning: the population file %s holds no persons\n",
                f.pop_file_name.c_str());
  }
  logmsg(s.log, "-----aa31aa.\n");

  if (f.fd_mar) {
    tamrel_logf(s.log, 20, "Reading initial marriage file %s\n", f.mar_file_name.c_str());
    read_marlist(s, f.fd_mar.get());
    f.fd_mar.reset();
  } else {
    logmsg(s.log, "No initial marriage file to read\n");
    // Without marriage records, a person marked as anything but single would refer to a marriage
    // that does not exist, so the first one found stops the run.
    for (const person& p : s.pop.persons) {
      if (p.mstatus == ms_single) continue;
      char buffer[256];
      std::snprintf(buffer, sizeof buffer,
                    "\n\nEncountered personid=%d with mstatus=%d (NOT SINGLE)\nSince no initial "
                    ".omar file was found this is madness and can only lead to tears",
                    p.id, p.mstatus);
      logmsg(s.log, "%s\n", buffer);
      stop(
          "No one in initial .opop can be married if you do not supply an initial .omar file. "
          "Duhhhhh.\n...Exiting");
    }
  }

  if (f.fd_otx) {
    tamrel_logf(s.log, 10, "Reading initial transition history file %s\n", f.otx_file_name.c_str());
    read_otx(s, f.fd_otx.get());
    f.fd_otx.reset();
  } else {
    logmsg(s.log, "No initial transition history file to read\n");
  }

  tamrel_logf(s.log, 10, "Fixing population pointers\n");
  logmsg(s.log, "-----aa31a.\n");
  fix_pop_pointers(s);
  s.pop.kin_chains_complete = kin_chains_complete(s.pop);

  if (s.opt.read_xtra_file) {
    tamrel_logf(s.log, 10, "Reading initial xtra file %s\n", f.xtra_file_name.c_str());
    int read = read_xtra(s, f.fd_xtra.get(), person_lines);
    tamrel_logf(s.log, 10, "%d observations read from %s\n", read, f.xtra_file_name.c_str());
    f.fd_xtra.reset();
  } else {
    tamrel_logf(s.log, 10, "xtra file NOT read: read_extra_file=%d\n", 0);
  }
  delete_hash_table(s);
}

void start_up(Sim& s, int argc, char** argv) {
  take_arguments(s, argc, argv);
  tamrel_logf(s.log, 20, "Starting TAMREL run\n");
  tamrel_logf(s.log, 10,
              "Configuration: MAXUYEARS=%d MAXUMONTHS=%d ratefile=%s seed=%d "
              "compatibility_mode=%d result_suffix=%s\n",
              MAXUYEARS, MAXUMONTHS, s.rate_file_name.c_str(), s.rng.ceed, s.compatibility_mode,
              s.result_suffix.c_str());
  // A fresh Sim is the reset of the run: empty queues, zero counts and tallies,
  // default options and a reader positioned at the start of the file.
  s.original_seed = s.rng.ceed;
  s.run_start_clock = std::clock();
  s.current_segment = 1;
  tamrel_logf(s.log, 10, "argv: %s | %s | %s | %s\n", argv[0], argv[1], argv[2], argv[3]);

  create_output_fn_dir(s);
  open_log_file(s);
  logmsg(s.log, "--t start with logmessages \n");
  logmsg(s.log, "initialize_segment_vars\n");
  initialize_segment_vars(s);

  // Comes ahead of load, so that with execution refused a file holding an `execute` line stops
  // before load acts on it.
  if (!host_hooks().execute_allowed) refuse_execute_lines(s, s.rate_file_name);
  if (load(s, s.rate_file_name) == -1) {
    stop("can't load rate file! Stopping Simulation. %s", s.reader.last_error.c_str());
  }
  // Output names come from the first portion only: the final files are
  // opened under them before the first segment.
  s.files.output_names_fixed = true;
  // A negative count means that no `segments` directive was read. Zero passes: run_segments then
  // does nothing and finish_run still writes the final files.
  if (s.opt.num_segments < 0) {
    tamrel_logf(s.log, 40, "The supervisory file sets no number of segments\n");
    stop(
        "The supervisory file %s sets no number of segments (directive 'segments'): nothing to "
        "simulate",
        s.rate_file_name.c_str());
  }
  if (s.opt.marriage_eval == 2) {
    inherit_agedif_targets(s);
    initialize_marriage_targets(s);
  }
  adjust_birth_for_bint(s);

  build_input_names(s);
  // Needs the complete names from build_input_names, and has to come before the outputs below are
  // opened: opening with "w" would empty an input of the same name.
  refuse_overwriting_inputs(s);
  open_input_files(s);
  // Earlier results are removed only once the inputs have opened, so a missing population file
  // stops the run before that.
  remove_earlier_results(s);
  logmsg(s.log, "----------------------- prepare_output_files_1 \n");
  // Segment number 0 stands for the final files; run_segments passes 1 and up for the numbered
  // ones.
  prepare_output_files(s, 0);
  s.files.fd_pyr = open_file(s.files.pyr_file_name, "w");
  if (!s.files.fd_pyr) report_open_failure(s, s.files.pyr_file_name);

  read_initial_files(s);

  // The run starts in the month after the last recorded event: with last_event_date at 1200, the
  // first month is 1201.
  s.current_month = s.pop.last_event_date + 1;
  tamrel_logf(s.log, 20, "Starting month is %d\n", s.current_month);
  tamrel_logf(s.log, 20, "Initial size of pop %d (living: %d)\n", last_person_id_in_list(s),
              s.pop.size_of_pop[0]);

  logmsg(s.log, "-----aa31.\n");
  if (fill_rate_gaps(s) == -1) {
    tamrel_logf(s.log, 40, "fill_rate_gaps returned an error\n");
    logmsg(s.log, "%s\n", "ERROR......abr3");
    tamrel_logf(s.log, 30, "bad rate set\n");
  }
  choose_initial_epsilon(s);
}

void open_census_file(Sim& s) {
  RunFiles& f = s.files;
  // Works on a copy so that the base name stays as it is: segment 1 writes x.stat1 and segment 2
  // x.stat2, where appending to the base itself would give x.stat12.
  f.stat_file_name_seg = f.stat_file_name;
  append_bounded(f.stat_file_name_seg, std::to_string(s.current_segment).c_str(),
                 "census file name");
  f.fd_stat = open_file(f.stat_file_name_seg, "w");
  if (!f.fd_stat) report_open_failure(s, f.stat_file_name_seg);
}

bool interrupt_requested() {
  const HostHooks& hooks = host_hooks();
  return hooks.interrupt_pending != nullptr && hooks.interrupt_pending();
}

void log_progress(Sim& s, std::clock_t t1, std::clock_t mark) {
  int males_waiting = s.queues.marriage_queue[0].count;
  int females_waiting = s.queues.marriage_queue[1].count;
  double ti1 = seconds_between(s.run_start_clock, t1);
  double ti2 = seconds_between(mark, t1);
  // Nanoseconds per squared number of waiting males; the 1.0 avoids a division by zero on an empty
  // queue and the cast keeps the square from overflowing int. With 0.002 s and 1000 males it is
  // 2e6 / 1000001, about 2.
  double per_square = 1e9 * ti2 / (static_cast<double>(males_waiting) * males_waiting + 1.0);
  tamrel_logf(s.log, 20,
              "month:%5d PopLive:%6d Brths:%4d Dths:%4d Mrgs:%3d Dvs:%3d Mq:%5d Fq:%d ti1: %.1f "
              "ti2: %.6f %.4f\n",
              s.current_month, s.pop.size_of_pop[0], s.crnt_month_events[ev_birth],
              s.crnt_month_events[ev_death], s.crnt_month_events[ev_marriage],
              s.crnt_month_events[ev_divorce], males_waiting, females_waiting, ti1, ti2,
              per_square);
}

// A census still being counted when the months end by an exception is
// finished and written all the same, as one counted at once would have been.
class CensusFinisher {
 public:
  explicit CensusFinisher(Sim& s) : s_(s) {}
  CensusFinisher(const CensusFinisher&) = delete;
  CensusFinisher& operator=(const CensusFinisher&) = delete;
  // Runs during unwinding too, where an exception leaving the destructor would end the program;
  // hence the catch-all.
  ~CensusFinisher() {
    try {
      finish_census(s_);
    } catch (...) {
      // The exception already under way is the one to report.
    }
  }

 private:
  Sim& s_;
};

// Simulates s.current_month to s.stop_month inclusive and leaves current_month at stop_month + 1,
// where the next segment begins. A stop_month below current_month runs no month at all. An
// interrupt or failure leaves by exception, and `finisher` then completes a census still being
// counted.
void run_months(Sim& s) {
  const HostHooks& hooks = host_hooks();
  CensusFinisher finisher(s);
  int first_month = s.current_month;
  std::clock_t mark = std::clock();
  bool exhausted = false;
  for (; s.current_month <= s.stop_month; ++s.current_month) {
    int since_start = s.current_month - s.pop.last_event_date - 1;
    // A census falls on every twelfth month from the start: if last_event_date is 1200, month 1201
    // gives since_start 0 and the year firstyear, and month 1213 gives 12 and firstyear + 1.
    if (s.opt.take_census && since_start % 12 == 0) {
      start_census(s, s.opt.firstyear + since_start / 12);
    }
    s.crnt_month_events.fill(0);
    process_month(s);
    s.time_waiting[0] += s.queues.marriage_queue[0].count;
    s.time_waiting[1] += s.queues.marriage_queue[1].count;

    // Asked only after process_month, so an interrupt does not break off inside a month. Throwing
    // skips finish_run, and with it the writing of the final population files.
    if (interrupt_requested()) {
      tamrel_logf(s.log, 30, "Interrupted after month %d of segment %d; the run ends here\n",
                  s.current_month, s.current_segment);
      throw Interrupted();
    }
    if (hooks.progress != nullptr) {
      hooks.progress(s.current_segment, s.current_month, first_month, s.stop_month,
                     s.pop.size_of_pop[0]);
    }

    if (s.current_month % 5 == 0) {
      std::clock_t t1 = std::clock();
      // t2 is taken before the progress line is written, so the time for writing counts towards
      // the next interval.
      std::clock_t t2 = std::clock();
      if (s.current_month % 100 == 0) log_progress(s, t1, mark);
      mark = t2;
    }
    // An extinct population does not end the loop: the months go on to stop_month, and the flag
    // keeps the message to once per segment.
    if (s.pop.size_of_pop[0] == 0 && !exhausted) {
      tamrel_logf(s.log, 20, "Population exhausted during current segment\n");
      exhausted = true;
    }
  }
  // Called here although the finisher would do it too: a failure here reaches the caller, while
  // the destructor swallows it. On this path the call is thus made twice, and the second must find
  // nothing left to do.
  finish_census(s);
}

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    return "unknown-time";
  }
  char buffer[64];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0) return "unknown-time";
  return buffer;
}

// Runs segments until the last; returns when the segment loop is left.
void run_segments(Sim& s) {
  while (s.current_segment <= s.opt.num_segments) {
    if (s.opt.write_output) prepare_output_files(s, s.current_segment);
    if (s.opt.take_census) open_census_file(s);
    if (tamrel_debug_on()) print_segment_info(s, s.log.handle());
    population_pyramid(s, s.files.fd_pyr.get());

    logmsg(s.log, "Simulating...\n");
    new_events_for_all(s);
    tamrel_logf(s.log, 10, "New events generated for all living persons\n");
    if (s.opt.duration_of_segment == 0) {
      tamrel_log_errno(s.log, 40, "length of segment not specified\n");
    }
    // The end is inclusive: starting at 1201 with a duration of 120 gives 1320, which is 120
    // months. A duration of 0 gives the month before the current one, so the loop in run_months is
    // passed over.
    s.stop_month = s.current_month + s.opt.duration_of_segment - 1;
    tamrel_logf(s.log, 20, "current month %d stop month %d duration %d\n", s.current_month,
                s.stop_month, s.opt.duration_of_segment);
    logmsg(s.log, "|m0|");
    std::clock_t segment_start = std::clock();
    s.segment_person_months = 0;
    s.segment_events = 0;

    run_months(s);

    tamrel_logf(s.log, 20, "segment %d/%d complete at month %d in %.2f s at %s\n",
                s.current_segment, s.opt.num_segments, s.current_month,
                seconds_between(segment_start, std::clock()), local_timestamp().c_str());
    tamrel_logf(s.log, 20, "segment %d work: %lld person-months, %lld events\n", s.current_segment,
                static_cast<long long>(s.segment_person_months),
                static_cast<long long>(s.segment_events));
    if (s.opt.take_census) s.files.fd_stat.reset();

    // Counted up before the output step, so below this the segment just done is current_segment -
    // 1. With three segments, after the first the counter is 2 and the files numbered 1 are
    // written; after the third it is 4 and writing is left to finish_run.
    ++s.current_segment;
    logmsg(s.log, " grogro \n");
    if (s.opt.write_output) {
      // The last segment's state goes to the final files; every earlier
      // segment that asked for output gets its numbered files.
      if (s.current_segment <= s.opt.num_segments) write_popfiles(s, s.current_segment - 1);
      RunFiles& f = s.files;
      f.fd_out_pop_seg.reset();
      f.fd_out_mar_seg.reset();
      f.fd_out_xtra_seg.reset();
      f.fd_out_otx_seg.reset();
    }
    if (s.current_segment > s.opt.num_segments) {
      logmsg(s.log, "exiting the segment loop\n");
      break;
    }

    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "Population Total / living : %d / %d",
                  last_person_id_in_list(s), s.pop.size_of_pop[0]);
    logmsg(s.log, "%s\n", buffer);
    logmsg(s.log, "about to empty event queue\n");
    tamrel_logf(s.log, 10, "Setting up rates and queues for segment %d\n", s.current_segment);
    logmsg(s.log, "about to (re)initialize segment vars -----\n");
    tamrel_logf(s.log, 10, "about to reinitialize segment vars\n");
    // The segment's variables are reset before load reads the next portion; the reverse order
    // could wipe what was just read.
    initialize_segment_vars(s);
    tamrel_logf(s.log, 10, "finished reinitializing segment vars\n");
    tamrel_logf(s.log, 10, "about to read rate file %s\n", s.rate_file_name.c_str());
    if (load(s, s.rate_file_name) == -1) {
      stop("could not read rate_file_name %s: %s", s.rate_file_name.c_str(),
           s.reader.last_error.c_str());
    }
    adjust_birth_for_bint(s);
    if (fill_rate_gaps(s) == -1) {
      logmsg(s.log, "bad rate set -\n");
      tamrel_log_errno(s.log, 40, "bad rate set\n");
    }
  }
}

// Writes the final state once the segments are done. It closes the pyramid and log streams at the
// end, so nothing may write to them after this call.
void finish_run(Sim& s) {
  logmsg(s.log, "\n Simulation Complete \n");
  tamrel_logf(s.log, 10, "number of groups %i\n", 59);
  tamrel_logf(s.log, 10, "num_segments %i\n", s.opt.num_segments);
  tamrel_logf(s.log, 10, "curr_segment %i\n", s.current_segment);
  tamrel_logf(s.log, 10, "read_xtra_file %d\n", s.opt.read_xtra_file);
  tamrel_logf(s.log, 10, "males on queue\n");
  tamrel_logf(s.log, 10, "person-years on queue: %d\n", s.time_waiting[0] / 12);
  tamrel_logf(s.log, 10, "females on queue\n");
  tamrel_logf(s.log, 10, "person-years on queue: %d\n", s.time_waiting[1] / 12);
  if (s.opt.marriage_eval == 2) {
    if (s.opt.marriage_queues == 1 && s.time_waiting[1] > 0) {
      char buffer[256];
      std::snprintf(buffer, sizeof buffer,
                    "WARNING marriage_queues = 1; and marriage_eval == 'distribution'\n and yet "
                    "females have failed to find matches immediately\n Months spent on queue:%d\n",
                    s.time_waiting[1]);
      logmsg(s.log, "%s\n", buffer);
    }
    evaluate_marmkt(s, s.log.handle());
  }
  tamrel_logf(s.log, 10, "now printing popfiles\n");
  write_popfiles(s, 0);

  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "total size of pop %d\n", last_person_id_in_list(s));
  logmsg(s.log, "%s\n", buffer);
  std::snprintf(buffer, sizeof buffer, "living size of pop %d\n", s.pop.size_of_pop[0]);
  logmsg(s.log, "%s\n", buffer);
  // Index 0 of size_of_pop is the total, so the groups start at 1; the second bound keeps g below
  // MAXGROUPS even if numgroups is larger.
  for (int g = 1; g <= s.rates.numgroups && g < MAXGROUPS; ++g) {
    tamrel_logf(s.log, 10, "living pop group %d %d\n", g, s.pop.size_of_pop[g]);
  }
  tamrel_logf(s.log, 10, "now printing populationpyramid\n");
  population_pyramid(s, s.files.fd_pyr.get());
  s.files.fd_pyr.reset();
  s.log.file.reset();
}

}  // namespace

int main1(int argc, char** argv, const RunSettings& settings) {
  // The whole state of the run; freed when the run ends, however it ends.
  auto sim = std::make_unique<Sim>();
  Sim& s = *sim;
  s.opt.threads = std::clamp(settings.threads, 1, kMaxThreads);
  start_up(s, argc, argv);
  run_segments(s);
  finish_run(s);
  return 1;
}

}  // namespace tamrel

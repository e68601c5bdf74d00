// Directives: options of the run, file names, shell commands, rate
// modifiers and the Lee-Carter lines.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/host.h"
#include "base/log.h"
#include "population/names.h"
#include "ratefile/reader.h"
#include "state/sim.h"

namespace tamrel {

namespace {

constexpr size_t kCommandBuffer = 1024;

// The command is limited to what the historical fixed buffer held.
void append_command(std::string& command, const char* piece) {
  // The extra 1 is the terminating zero, so a command holds at most 1023 characters. execute()
  // adds a space after each word, and the space after the last word counts as well.
  size_t needed = command.size() + std::strlen(piece) + 1;
  if (needed > kCommandBuffer) {
    stop("%s is too long (%zu bytes, max %zu)", "execute command", needed, kCommandBuffer);
  }
  command += piece;
}

// Directives whose number is kept as a whole number.
bool integer_argument(l_keyword code) {
  // The codes listed here, and the parameters through the default case, are stored with their
  // fraction. The default answers true even for directives that take no number at all, so the
  // answer means something only once takes_number has said yes.
  switch (code) {
    case kw_sex_ratio:
    case kw_alpha:
    case kw_betaT:
    case kw_endogamy:
    case kw_marriage_peak_age:
    case kw_marriage_slope_ratio:
      return false;
    default:
      return code < kw_parameter0 || code > kw_parameter10;
  }
}

// Directives whose first argument is a number: a word that does not start
// with one would silently count as 0.
bool takes_number(l_keyword code) {
  // process_directive checks the argument of these directives before it is converted, because
  // to_int turns a word such as abc into 0 without telling. A new numeric directive belongs in
  // this list, and in integer_argument's too if it keeps a fraction. child_inherits_group stays
  // out because its argument may be the name of a rule.
  switch (code) {
    case kw_segments:
    case kw_duration:
    case kw_firstyear:
    case kw_write_output:
    case kw_take_census:
    case kw_read_xtra:
    case kw_size_of_xtra:
    case kw_sex_ratio:
    case kw_bint:
    case kw_hetfert:
    case kw_hettrans:
    case kw_hhmigration:
    case kw_alpha:
    case kw_betaT:
    case kw_random_father:
    case kw_random_father_min_age:
    case kw_endogamy:
    case kw_marriage_queues:
    case kw_marriage_sample_size:
    case kw_marriage_after_childbirth:
    case kw_marriage_peak_age:
    case kw_marriage_slope_ratio:
    case kw_marriage_agedif_max:
    case kw_marriage_agedif_min:
      return true;
    default:
      return code >= kw_parameter0 && code <= kw_parameter10;
  }
}

// Joins the words after the directive with single spaces into one shell line. The return value
// tells whether the line was accepted, not whether the command succeeded: a command that ends with
// a nonzero status still gives 0.
int execute(Sim& s, const Words& w) {
  std::string command;
  for (int i = 1; i < w.n; ++i) {
    append_command(command, w[i]);
    append_command(command, " ");
  }
  if (!host_hooks().execute_allowed) {
    // Start-up has looked for such lines already; this catches a file that
    // gained one since.
    l_errorf(s, w.ctx, "%s%s", kExecuteRefused, command.c_str());
    return -1;
  }
  if (std::FILE* log = s.log.handle()) {
    std::fprintf(log, "process line, command: %s | - fprintf \n", command.c_str());
    // Flushed before the shell starts, so this entry is in the log while the command runs;
    // std::system returns only after the command has ended.
    std::fflush(log);
  }
  tamrel_logf(s.log, 20, "Running the command of %s line %d: %s\n", w.ctx.file_name,
              w.ctx.line_number + 1, command.c_str());
  // Running the command is the directive's whole purpose; its own failure is
  // the user's business, only a shell that cannot be started is reported.
  int result = std::system(command.c_str());
  if (result == -1) tamrel_logf(s.log, 30, "Failed to execute command: %s\n", command.c_str());
  return 0;
}

// One word sets all four input names. Only the names are stored here, so a file that does not
// exist is not noticed at this line.
int input_file(Sim& s, const Words& w) {
  RunFiles& f = s.files;
  f.pop_file_name = w[1];
  f.mar_file_name = w[1];
  f.xtra_file_name = w[1];
  f.otx_file_name = w[1];
  if (std::FILE* log = s.log.handle()) {
    std::fflush(log);
    std::fprintf(log, "loading population file: |%s\n", w[1]);
    std::fflush(log);
  }
  return 0;
}

// Until output_names_fixed is set the directive may be repeated, and the last line wins. After
// that it returns -1, on which load() gives up the file.
int output_file(Sim& s, const Words& w) {
  RunFiles& f = s.files;
  if (f.output_names_fixed) {
    // The final files are open under the first portion's names.
    l_errorf(s, w.ctx, "output_file after the first portion: output names are fixed at start-up");
    return -1;
  }
  f.pop_out_name = w[1];
  f.mar_out_name = w[1];
  f.xtra_out_name = w[1];
  f.pyr_file_name = w[1];
  f.stat_file_name = w[1];
  f.prefix_out_name = w[1];
  f.otx_out_name = w[1];
  return 0;
}

// Stores either a rule or a fixed group in one integer: the four named rules become -10 to -13,
// which cannot collide with a group number, since groups run from 1 to MAXGROUPS - 1.
int child_inherits_group(Sim& s, const Words& w) {
  const char* rule = w[1];
  int32_t value = 0;
  if (std::strcmp(rule, "from_mother") == 0) {
    value = -10;
  } else if (std::strcmp(rule, "from_father") == 0) {
    value = -11;
  } else if (std::strcmp(rule, "from_same_sex_parent") == 0) {
    value = -12;
  } else if (std::strcmp(rule, "from_opposite_sex_parent") == 0) {
    value = -13;
  } else {
    // Any other word is read as a group number. A misspelled rule converts to 0, falls below 1 and
    // ends in the stop that lists the accepted words.
    value = to_int(rule);
    if (value < 1 || value >= MAXGROUPS) {
      stop(
          "\nERROR: argument not implemented for child_inherits_group try\n           "
          "from_mother \n           from_father                                           \n  "
          "      from_same_sex_parent\n           from_opposite_sex_parent or group\n");
    }
    // Newborns may be put into a group higher than those named so far, so the group count has to
    // cover it.
    raise_numgroups(s, value);
  }
  s.opt.child_inherits_group = value;
  tamrel_logf(s.log, 20, "On birth, children inherit group using rule %s\n", rule);
  return 0;
}

// Handles both age-difference directives, with `mean` choosing the table and the limits. The line
// must have exactly three words: directive, group and value. Group 0 is accepted here, whereas
// factor and duration_specific start at 1.
int agedif(Sim& s, const Words& w, bool mean) {
  Options& o = s.opt;
  if (w.n != 3) {
    stop(mean ? "agedif_marriage_mean : malformed wrong number of parameters\n"
              : "agedif_marriage_sd : malformed wrong number of parameters\n");
  }
  int32_t g = 0;
  if (!w.group(1, 0, g)) return -1;
  s.reader.group = g;
  // A reference to the chosen slot lets both directives share the scan. The number is stored first
  // and compared with its limits afterwards; stop does not return, so the run does not go on with
  // a value outside them.
  float& value = mean ? o.agedif_marriage_mean[g] : o.agedif_marriage_sd[g];
  scan_float(w[2], value);
  if (mean) {
    echo(s, "agedif_mariage_mean (group %d)  : %f\n\n", g, static_cast<double>(value));
    if (!(value >= -200.0f && value <= 200.0f)) stop("agedif_marriage_mean gr out of bounds\n");
  } else {
    echo(s, "agedif_mariage_sd (group %d) : %f\n\n", g, static_cast<double>(value));
    if (value < 0.0f) stop("agedif_marriage_sd less than 0");
  }
  return 0;
}

// Sets the multiplier of one rate table. Birth lines have five words (factor birth GROUP MSTATUS
// VALUE), while other events carry a sex before the marital status and so have six. The word count
// is checked in two stages because the event decides how many words are needed.
int factor(Sim& s, const Words& w) {
  RateStore& st = s.rates;
  if (!w.need(3)) return -1;
  // This test must come before event_word, which gives transit the same code 3 as death: the
  // factor would otherwise land on the death table.
  if (l_lookup_keyword(w[1]) == kw_transit) {
    // The line has no destination word, so it cannot name a transit table.
    l_error(s, w.ctx, "factor: transit rates take no factor");
    return -1;
  }
  int32_t event = 0, g = 0, sex = 0, ms = 0;
  if (!w.event_word(1, event)) return -1;
  if (event == ev_birth) {
    if (!w.need(5) || !w.group(2, 1, g) || !w.mstatus(3, ms)) return -1;
    // Birth factors have their own array without a sex dimension, laid out as kMstatus slots per
    // group. For group 2 and married (code 4) the slot is 2 * kMstatus + 4.
    double& value = st.birth_rate_factors[g * kMstatus + ms];
    scan_double(w[4], value);
    s.reader.group = g;
    echo(s, "birth rate factor: gp %d mstatus %s : %lf\n\n", g, w[3], value);
    return 0;
  }
  if (!w.need(6) || !w.group(2, 1, g) || !w.sex(3, sex) || !w.mstatus(4, ms)) return -1;
  double& value = st.rate_factors[rate_index(g, event, sex, ms)];
  scan_double(w[5], value);
  s.reader.group = g;
  echo(s, "factor for %s group %d sex %s mstatus %s : %lf\n\n", w[1], g, w[3], w[4], value);
  return 0;
}

// Marks one rate table as duration specific. The flag is only ever set here, so a repeated line
// changes nothing and no line of this directive takes the mark back.
int duration_specific(Sim& s, const Words& w) {
  if (!w.need(5)) return -1;
  int32_t event = 0, g = 0, sex = 0, ms = 0;
  if (!w.event_word(1, event) || !w.group(2, 1, g) || !w.sex(3, sex) || !w.mstatus(4, ms)) {
    return -1;
  }
  // A transit table is also identified by its destination group, the sixth word. Destinations
  // start at 1, so transit events begin at 4, just past the 3 of death: destination 2 gives event
  // 5.
  if (l_lookup_keyword(w[1]) == kw_transit) {
    int32_t to = 0;
    if (!w.need(6) || !w.dest(5, to)) return -1;
    event = 3 + to;
  }
  s.rates.duration_specific[rate_index(g, event, sex, ms)] = 1;
  s.reader.group = g;
  echo(s, "group %d %s %s %s  is  durartion specific\n\n", g, index_to_sex(sex),
       index_to_mstatus(ms), index_to_event(event));
  return 0;
}

// Stores the number itself, not just 0 or 1, so an argument of 2 stays 2 in the option; any
// nonzero value is echoed as on.
void on_off(Sim& s, int32_t& option, const char* word, const char* on, const char* off) {
  option = to_int(word);
  echo(s, "%s", option != 0 ? on : off);
}

}  // namespace

// Carries out one directive in three steps: those that need no argument, then a common check of
// the argument, then the directive itself. A result of 0 lets load() read on and a negative one
// makes it give up the file. `file` is passed through for run alone, which records the position in
// it.
int process_directive(Sim& s, l_keyword code, const Words& w, std::FILE* file) {
  Options& o = s.opt;
  switch (code) {
    case kw_run:
      return process_run(s, w, file);
    // Only an echo: the lines after `end` are still read, as load() stops early only for `run` or
    // a rejected line.
    case kw_end:
      echo(s, "Last segment...\n");
      return 0;
    // Closes the list of k values that lc_k_start_list opened; with no list open, the line is
    // accepted without effect.
    case kw_done:
      if (s.reader.reading_kt_values != 0) {
        s.reader.reading_kt_values = 0;
        tamrel_logf(s.log, 20, "Finished reading kt values\n");
      }
      return 0;
    case kw_execute:
      return execute(s, w);
    default:
      break;
  }

  // Every other directive takes at least one argument.
  if (!w.need(2)) return -1;
  const char* arg = w[1];
  if (takes_number(code)) {
    double value = 0.0;
    const bool number = scan_double(arg, value);
    // The limit is symmetric, so -2147483648 is refused too. It applies only to whole-number
    // directives; a sex_ratio or a parameter may be any finite decimal number.
    if (!number || (integer_argument(code) && std::fabs(value) > INT32_MAX)) {
      // scan_double fails both for a word that is no number and for one too large for a double,
      // and number_overflows tells them apart for the message. So abc gives "not a number", while
      // 1e999, or 3000000000 for segments, gives "number out of range".
      const bool too_large = number || number_overflows(arg);
      l_errorf(s, w.ctx, "%s in %s: %s", too_large ? "number out of range" : "not a number", w[0],
               arg);
      return -1;
    }
    if (code == kw_duration && value < 0.0) {
      l_errorf(s, w.ctx, "negative duration: %s", arg);
      return -1;
    }
    if (code == kw_segments && value < 0.0) {
      l_errorf(s, w.ctx, "negative number of segments: %s", arg);
      return -1;
    }
  }
  switch (code) {
    case kw_include:
      return process_include(s, w);
    case kw_segments:
      o.num_segments = to_int(arg);
      echo(s, "number of segments: %s\n", arg);
      return 0;
    case kw_duration:
      o.duration_of_segment = to_int(arg);
      echo(s, "duration: %s\n", arg);
      return 0;
    case kw_firstyear:
      o.firstyear = to_int(arg);
      echo(s, "starting month is January of %s\n", arg);
      return 0;
    case kw_write_output:
      o.write_output = to_int(arg);
      echo(s, "write pop/mar/xtra after current segment %s\n", arg);
      return 0;
    case kw_take_census:
      scan_int(arg, o.take_census);
      echo(s, "take census %d\n", o.take_census);
      return 0;
    case kw_input_file:
      return input_file(s, w);
    case kw_output_file:
      return output_file(s, w);
    case kw_read_xtra:
      o.read_xtra_file = to_int(arg);
      echo(s, "read_xtra: %s\n", arg);
      return 0;
    case kw_size_of_xtra:
      o.size_of_extra = to_int(arg);
      echo(s, "size_of_xtra: %s\n", arg);
      return 0;
    case kw_sex_ratio:
      scan_double(arg, o.prop_males);
      echo(s, "prop males %lf\n", o.prop_males);
      return 0;
    case kw_bint:
      o.bint = to_int(arg);
      echo(s, "birth interval %s\n\n", arg);
      return 0;
    case kw_hetfert:
      on_off(s, o.hetfert, arg, "heterogeneous fertility supported\n",
             "no heterogeneous fertility\n");
      return 0;
    case kw_hettrans:
      on_off(s, o.hettrans, arg, "heterogeneous transitions supported\n",
             "no heterogeneous transition rates\n");
      return 0;
    case kw_hhmigration:
      on_off(s, o.hhmigration, arg, "household migration supported\n", "no household migration\n");
      return 0;
    case kw_alpha:
      scan_double(arg, o.alpha);
      // Both ends are allowed: an alpha of exactly 0 or 1 passes.
      if (!(o.alpha >= 0.0 && o.alpha <= 1.0)) stop("ERROR:alpha out of bounds 0<=alpha<=1\n");
      echo(s, "alpha %lf\n\n", o.alpha);
      return 0;
    case kw_betaT:
      scan_double(arg, o.betaT);
      echo(s, "betaT %lf\n\n", o.betaT);
      return 0;
    case kw_random_father:
      scan_int(arg, o.random_father);
      echo(s, "find random fathers %d\n", o.random_father);
      return 0;
    case kw_random_father_min_age:
      scan_int(arg, o.random_father_min_age);
      echo(s, "min age of random fathers(yrs) %d\n", o.random_father_min_age);
      return 0;
    case kw_child_inherits_group:
      return child_inherits_group(s, w);
    case kw_endogamy:
      scan_double(arg, o.endogamy);
      echo(s, "endogamy %lf\n\n", o.endogamy);
      return 0;
    case kw_marriage_queues:
      o.marriage_queues = to_int(arg);
      if (o.marriage_queues != 1 && o.marriage_queues != 2) stop("marriage_queues out of range\n");
      echo(s, "marriage_queues : %d\n\n", o.marriage_queues);
      return 0;
    case kw_marriage_eval:
      // The two accepted words become the codes 1 and 2. The comparison is case-sensitive, and any
      // other word stops the run instead of leaving the earlier setting in force.
      if (std::strcmp(arg, "preference") == 0) {
        o.marriage_eval = 1;
      } else if (std::strcmp(arg, "distribution") == 0) {
        o.marriage_eval = 2;
      } else {
        stop("ERROR:marriage_eval parameter makes no sense\n");
      }
      echo(s, "marriage_eval : %d\n\n", o.marriage_eval);
      return 0;
    case kw_marriage_sample_size:
      o.marriage_sample_size = to_int(arg);
      // Zero is accepted; only negative sizes stop the run.
      if (o.marriage_sample_size < 0) stop("marriage_sample_size out of range\n");
      echo(s, "marriage_sample_size : %d\n\n", o.marriage_sample_size);
      return 0;
    case kw_marriage_after_childbirth:
      o.option_marriage_after_childbirth = to_int(arg);
      echo(s, "k_marriage_after_childbirth : %d\n\n", o.option_marriage_after_childbirth);
      return 0;
    // This directive and the three after it store their value without an echo, so they leave no
    // line in the log here.
    case kw_marriage_peak_age:
      scan_double(arg, o.marriage_peak_age);
      return 0;
    case kw_marriage_slope_ratio:
      scan_double(arg, o.marriage_slope_ratio);
      return 0;
    case kw_marriage_agedif_max:
      o.marriage_agedif_max = to_int(arg);
      return 0;
    case kw_marriage_agedif_min:
      o.marriage_agedif_min = to_int(arg);
      return 0;
    case kw_agedif_marriage_mean:
      return agedif(s, w, true);
    case kw_agedif_marriage_sd:
      return agedif(s, w, false);
    case kw_factor:
      return factor(s, w);
    case kw_duration_specific:
      return duration_specific(s, w);
    default:
      break;
  }
  // The enum names only the first and last parameter, so the eleven codes are handled as a range
  // instead of as cases. The offset from the first code is the index: parameter3 has code 70 and
  // fills parameter[3].
  if (code >= kw_parameter0 && code <= kw_parameter10) {
    double& value = o.parameter[code - kw_parameter0];
    scan_double(arg, value);
    echo(s, "%s : %f\n\n", w[0], value);
    return 0;
  }
  l_error(s, w.ctx, "Syntax error");
  return -1;
}

// --- Lee-Carter lines -------------------------------------------------------

namespace {

// Finds the record that lc_init made for this group and sex. Null means no such line came before;
// the error is then already reported, and the caller only has to return -1.
lc_record* required_record(Sim& s, const Words& w, int g, int sex) {
  lc_record* rec = s.rates.lc_rate_set[gs_index(g, sex)];
  if (rec == nullptr) l_error(s, w.ctx, "uninitialized lc rate set");
  return rec;
}

// Creates the record that the other lines for this group and sex fill, so it has to come first. A
// repeated lc_init is logged and accepted but changes nothing, not even the start year it may
// carry.
int lc_init(Sim& s, const Words& w, int g, int sex) {
  RateStore& st = s.rates;
  // A reference to the table's pointer, so that the assignment below puts the new record into the
  // table and not just into a local variable.
  lc_record*& slot = st.lc_rate_set[gs_index(g, sex)];
  if (slot != nullptr) {
    tamrel_logf(s.log, 10, "l c rates  for %d %s previously initialized\n", g, w[2]);
    return 0;
  }
  slot = st.new_lc_record();
  raise_numgroups(s, g);
  // The start year is optional, but lc_k_start_list refuses to work without it. The record keeps
  // its own copy because s.lc.kt_start_year is overwritten by the next lc_init that names a year.
  if (w.n == 4) {
    scan_int(w[3], s.lc.kt_start_year);
    slot->have_start_year = 1;
    slot->start_year = s.lc.kt_start_year;
    tamrel_logf(s.log, 10, "start year for %d %s %d\n", g, w[2], s.lc.kt_start_year);
  }
  return 0;
}

// Gives the record a new age block and points the reader at it, so that the value lines that
// follow have a place to go. A second lc_ax for the same group and sex replaces the record's block
// with an empty one, so its b_x must be given again as well.
int lc_ax(Sim& s, const Words& w, int g, int sex) {
  lc_record* rec = required_record(s, w, g, sex);
  if (rec == nullptr) return -1;
  ReaderState& r = s.reader;
  rec->have_ax = 1;
  age_block* b = s.rates.new_block();
  rec->blocks = b;
  r.current_block = b;
  r.recall = b;
  r.read_ax_or_bx = 0;
  raise_numgroups(s, g);
  return 0;
}

// The b_x values go into the same block as the a_x values, which is why lc_ax has to come first.
// Both reader pointers are set back to the record's block, wherever earlier lines have left them.
int lc_bx(Sim& s, const Words& w, int g, int sex) {
  lc_record* rec = required_record(s, w, g, sex);
  if (rec == nullptr) return -1;
  ReaderState& r = s.reader;
  rec->have_bx = 1;
  if (rec->have_ax == 0) {
    l_error(s, w.ctx, "bx without preceding ax");
    // Nothing to write b_x into: the lines that follow are refused.
    r.current_block = nullptr;
    r.recall = nullptr;
  } else {
    r.current_block = rec->blocks;
    r.recall = rec->blocks;
  }
  // Tells the reader which column the value lines fill: 0 for a_x, 1 for b_x, and -1 while an
  // epsilon row is read.
  r.read_ax_or_bx = 1;
  return 0;
}

enum class KValue { val, mean, sd };

// Stores one k figure in the record and sets the matching have_ flag. Mean and standard deviation
// come on separate lines, in either order, since neither case looks at the other's flag.
int lc_k(Sim& s, const Words& w, int g, int sex, KValue which) {
  s.lc.last_kt_index[gs_index(g, sex)] = -1;
  lc_record* rec = required_record(s, w, g, sex);
  if (rec == nullptr) return -1;
  switch (which) {
    case KValue::val:
      scan_double(w[3], rec->k_val);
      rec->have_k_val = 1;
      // A single fixed k has no calendar year, so the year that lc_init may have stored in the
      // record is replaced by -1.
      rec->start_year = -1;
      tamrel_logf(s.log, 10, "val %lf\n", rec->k_val);
      break;
    case KValue::mean:
      scan_double(w[3], rec->k_mean);
      rec->have_k_mean = 1;
      s.lc.current_kt_index[gs_index(g, sex)] = 1;
      tamrel_logf(s.log, 10, "mean %lf\n", rec->k_mean);
      break;
    case KValue::sd:
      scan_double(w[3], rec->k_sd);
      rec->have_k_sd = 1;
      tamrel_logf(s.log, 10, "sd %lf\n", rec->k_sd);
      break;
  }
  raise_numgroups(s, g);
  return 0;
}

// Opens a list of k values: the two-number lines that follow go to process_kt_line, and `done`
// ends the list.
int lc_k_start_list(Sim& s, const Words& w, int g, int sex) {
  s.lc.last_kt_index[gs_index(g, sex)] = -1;
  lc_record* rec = required_record(s, w, g, sex);
  if (rec == nullptr) return -1;
  if (rec->have_start_year != 1) {
    l_error(s, w.ctx, "need lc start year");
    return -1;
  }
  s.reader.reading_kt_values = 1;
  return 0;
}

// Starts the epsilon row of one year for a group and sex. The argument is a year index counted
// from 0, not a calendar year, and it is checked before it is multiplied by 12 to index the table.
int lc_epsilon(Sim& s, const Words& w, int g, int sex) {
  ReaderState& r = s.reader;
  LeeCarterState& lc = s.lc;
  int32_t year = to_int(w[3]);
  if (year < 0 || year >= MAXUYEARS) {
    l_errorf(s, w.ctx, "lc_epsilon year index out of range (0 to %d): %s", MAXUYEARS - 1, w[3]);
    return -1;
  }
  lc.e_index = year;
  // Keeps the highest month covered so far, so years may come in any order: year 2 covers months
  // 24 to 35 and raises the mark to 35, and a later year 0 leaves it there.
  if (12 * year + 11 > lc.max_e_index) lc.max_e_index = 12 * year + 11;
  age_table* t = s.rates.new_row();
  r.current_table = t;
  r.recall_table = t;
  r.last_table = nullptr;
  r.read_ax_or_bx = -1;
  // All twelve months point to the same row, so values read into it hold for the whole year, and
  // changing the row for one month changes it for all.
  for (int m = 0; m < 12; ++m) s.rates.lc_epsilon[lc_month_index(g, sex, 12 * year + m)] = t;
  r.reading_rate_table = 1;
  r.reading_epsilons = 1;
  return 0;
}

// Fixes the epsilon at one month index, unlike lc_epsilon, whose number is a year. The group is
// checked and remembered by the reader, but the index itself is kept once, not per group.
int fix_epsilon(Sim& s, const Words& w) {
  int32_t g = 0;
  if (!w.group(1, 1, g)) return -1;
  int32_t e = to_int(w[2]);
  if (e < 0 || e >= MAXUMONTHS) {
    l_errorf(s, w.ctx, "fix_epsilon index out of range (0 to %d): %s", MAXUMONTHS - 1, w[2]);
    return -1;
  }
  s.reader.group = g;
  s.lc.fixed_epsilon = 1;
  s.lc.epsilon = e;
  if (s.lc.random_epsilon != 0) {
    l_error(s, w.ctx, "fixed and random epsilon cannot be set");
    return -1;
  }
  return 0;
}

// Fixed and random epsilons exclude each other. Each directive tests the other's setting, so the
// conflict is found whichever line comes first.
int random_epsilon(Sim& s, const Words& w) {
  s.lc.random_epsilon = to_int(w[1]);
  if (s.lc.random_epsilon != 0) tamrel_logf(s.log, 10, "randomized epsilons used\n");
  if (s.lc.fixed_epsilon != 0) {
    l_error(s, w.ctx, "fixed and random epsilon cannot be set");
    return -1;
  }
  return 0;
}

}  // namespace

// Handles the keywords from lc_init to random_epsilon. The first switch takes the two whose words
// are laid out differently: random_epsilon has no group, and fix_epsilon has a group but no sex.
// The rest start with group and sex, which are checked once for all of them.
int process_lee_carter(Sim& s, l_keyword code, const Words& w) {
  switch (code) {
    case kw_random_epsilon:
      return w.need(2) ? random_epsilon(s, w) : -1;
    case kw_fix_epsilon:
      return w.need(3) ? fix_epsilon(s, w) : -1;
    default:
      break;
  }

  // Three words are the directive, group and sex. The k figures and lc_epsilon need a value as
  // well, because their handlers read w[3] without checking; lc_init tests for its optional fourth
  // word itself.
  int needed = 3;
  if (code == kw_lc_k_val || code == kw_lc_k_mean || code == kw_lc_k_std_dev ||
      code == kw_lc_epsilon) {
    needed = 4;
  }
  int32_t g = 0, sex = 0;
  if (!w.need(needed) || !w.group(1, 1, g) || !w.sex(2, sex)) return -1;
  s.reader.group = g;
  s.reader.sex = sex;
  switch (code) {
    case kw_lc_init:
      return lc_init(s, w, g, sex);
    case kw_lc_ax:
      return lc_ax(s, w, g, sex);
    case kw_lc_bx:
      return lc_bx(s, w, g, sex);
    case kw_lc_k_val:
      return lc_k(s, w, g, sex, KValue::val);
    case kw_lc_k_mean:
      return lc_k(s, w, g, sex, KValue::mean);
    case kw_lc_k_std_dev:
      return lc_k(s, w, g, sex, KValue::sd);
    case kw_lc_k_start_list:
      return lc_k_start_list(s, w, g, sex);
    case kw_lc_epsilon:
      return lc_epsilon(s, w, g, sex);
    default:
      l_error(s, w.ctx, "Syntax error");
      return -1;
  }
}

}  // namespace tamrel

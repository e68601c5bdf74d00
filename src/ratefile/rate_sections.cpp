// Rate sections: headers that open a chain or a probability table, the rate
// lines that fill them, k_t value lines, and the closing of what a file left
// open.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "base/errors.h"
#include "base/log.h"
#include "ratefile/reader.h"
#include "rates/lee_carter.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// A header starts a fresh chain in its slot; a chain already there is left to
// the store (it may stand in other slots too).
age_block* start_chain(Sim& s) {
  ReaderState& r = s.reader;
  age_block* b = s.rates.new_block();
  r.current_block = b;
  r.recall = b;
  r.read_ax_or_bx = -1;
  return b;
}

age_table* start_table(Sim& s) {
  ReaderState& r = s.reader;
  age_table* t = s.rates.new_row();
  r.current_table = t;
  r.recall_table = t;
  r.last_table = nullptr;
  r.reading_rate_table = 1;
  r.read_ax_or_bx = -1;
  return t;
}

int birth_header(Sim& s, const Words& w) {
  ReaderState& r = s.reader;
  r.event = ev_birth;
  if (w.n != 5) {
    stop("\n\nmalformed birth specifier in %s at line %d\n\n", w.ctx.file_name, w.ctx.line_number);
  }
  int32_t g = 0, sex = 0, ms = 0;
  if (!w.group(1, 1, g) || !w.sex(2, sex) || !w.mstatus(3, ms)) return -1;
  int32_t parity = to_int(w[4]);
  if (parity > 9) {
    l_error(s, w.ctx, "maximum parity exceeded");
    return -1;
  }
  if (parity < 0) {
    l_errorf(s, w.ctx, "parity below 0 in birth: %s", w[4]);
    return -1;
  }
  r.group = g;
  r.sex = sex;
  r.mstatus = ms;
  r.parity = parity;
  s.rates.birth_rate_set[birth_index(g, ms, parity)] = start_chain(s);
  raise_numgroups(s, g);
  return 0;
}

int event_header(Sim& s, const Words& w, int event) {
  ReaderState& r = s.reader;
  r.event = event;
  if (!w.need(4)) return -1;
  int32_t g = 0, sex = 0, ms = 0;
  if (!w.group(1, 1, g) || !w.sex(2, sex) || !w.mstatus(3, ms)) return -1;
  r.group = g;
  r.sex = sex;
  r.mstatus = ms;
  s.rates.rate_set[rate_index(g, event, sex, ms)] = start_chain(s);
  raise_numgroups(s, g);
  return 0;
}

int transit_header(Sim& s, const Words& w) {
  ReaderState& r = s.reader;
  if (!w.need(5)) return -1;
  logmsg(s.log, "reading rates for: transit from %s to ", w[1]);
  logmsg(s.log, "%s\n", w[4]);
  int32_t from = 0, sex = 0, ms = 0, to = 0;
  if (!w.group(1, 1, from) || !w.sex(2, sex) || !w.mstatus(3, ms) || !w.dest(4, to)) return -1;
  r.dest = to;
  r.event = 3 + to;
  r.group = from;
  r.sex = sex;
  r.mstatus = ms;
  s.rates.rate_set[rate_index(from, 3 + to, sex, ms)] = start_chain(s);
  raise_numgroups(s, from > to ? from : to);
  return 0;
}

int cohab_header(Sim& s, const Words& w) {
  ReaderState& r = s.reader;
  if (!w.need(3)) return -1;
  int32_t g = 0, sex = 0;
  if (!w.group(1, 1, g) || !w.sex(2, sex)) return -1;
  r.group = g;
  r.sex = sex;
  s.rates.cohab_probs[gs_index(g, sex)] = start_table(s);
  return 0;
}

int birth_target_line(Sim& s, const Words& w) {
  if (!w.need(3)) return -1;
  logmsg(s.log, "birth target group %s =", w[1]);
  logmsg(s.log, "%s\n", w[2]);
  int32_t g = 0;
  if (!w.group(1, 1, g)) return -1;
  s.rates.birth_target[g] = to_int(w[2]);
  return 0;
}

int transit_target_line(Sim& s, const Words& w) {
  if (!w.need(4)) return -1;
  logmsg(s.log, "transit target group %s ->", w[1]);
  logmsg(s.log, "%s :", w[2]);
  logmsg(s.log, "%s\n", w[3]);
  int32_t from = 0, to = 0;
  if (!w.group(1, 1, from) || !w.dest(2, to)) return -1;
  s.rates.transit_target[pair_index(from, to)] = to_int(w[3]);
  raise_numgroups(s, from > to ? from : to);
  return 0;
}

int upper_age_of_last_filled(const ReaderState& r) {
  const age_block* prev = r.current_block != nullptr ? r.current_block->prev : nullptr;
  return prev != nullptr ? prev->upper_age : 0;
}

}  // namespace

int process_rate_header(Sim& s, l_keyword code, const Words& w) {
  switch (code) {
    case kw_birth:
      return birth_header(s, w);
    case kw_death:
      return event_header(s, w, ev_death);
    case kw_marriage:
      return event_header(s, w, ev_marriage);
    case kw_divorce:
      return event_header(s, w, ev_divorce);
    case kw_transit:
      return transit_header(s, w);
    case kw_cohab_prob:
      return cohab_header(s, w);
    case kw_birthtarget:
      return birth_target_line(s, w);
    case kw_transittarget:
      return transit_target_line(s, w);
    default:
      l_error(s, w.ctx, "Syntax error");
      return -1;
  }
}

void add_rate_block(Sim& s, int years, int months, double rate) {
  ReaderState& r = s.reader;
  age_block* b = r.current_block;
  if (rate < 0) {
    // A negative probability or rate would be a negative hazard, which the
    // waiting-time walk cannot use: the line counts as a rate of 0.
    tamrel_logf(s.log, 30, "\"Rate file contains a negative rate\"");
    rate = 0;
  }
  if (rate == 0) rate = 1e-12;

  b->upper_age = 12 * years + months;
  b->modified_lambda = 0.0;
  b->width = b->prev != nullptr ? b->upper_age - b->prev->upper_age : b->upper_age;
  if (r.event == ev_birth) {
    // Birth lines give a monthly hazard; the others a monthly probability.
    b->lambda = rate >= 1e-15 ? -rate : -1e-15;
    b->multiplier = Mult::usefertmult;
  } else {
    b->lambda = std::log(1.0 - rate);
    if (r.event >= 4 && r.event <= 63) {
      b->multiplier = Mult::usetransmult;
    } else if (r.event == ev_death) {
      b->multiplier = Mult::usedeathmult;
    } else {
      b->multiplier = Mult::ident;
    }
  }
  b->mu = 0.0;

  if (b->upper_age >= MAXUMONTHS) {
    b->next = nullptr;
    r.recall = nullptr;
    return;
  }
  age_block* next = s.rates.new_block();
  next->prev = b;
  b->next = next;
  r.current_block = next;
}

void add_rate_table(Sim& s, int years, int months, double prob) {
  ReaderState& r = s.reader;
  if (prob < 0 && r.reading_epsilons == 0) {
    tamrel_logf(s.log, 30, "\"Rate table contains a negative probability\"");
  }
  age_table* t = r.current_table;
  t->upper_age = 12 * years + months;
  t->prob = prob;
  r.last_table = t;
  if (t->upper_age <= MAXUMONTHS - 1) {
    age_table* next = s.rates.new_row();
    t->next = next;
    r.current_table = next;
    return;
  }
  t->next = nullptr;
  r.recall_table = nullptr;
  r.reading_rate_table = 0;
  r.reading_epsilons = 0;
}

bool close_open_sections(Sim& s, const l_context& ctx) {
  ReaderState& r = s.reader;
  if (r.recall != nullptr) {
    if (r.read_ax_or_bx != -1) {
      // An a_x or b_x list has no sensible default for the ages it leaves out.
      l_errorf(s, ctx, "Lee-Carter %s lines end at upper age %d, before %d months",
               r.read_ax_or_bx == 0 ? "a_x" : "b_x", upper_age_of_last_filled(r), MAXUMONTHS);
      return false;
    }
    tamrel_logf(s.log, 10, "Incomplete rate set; extending to MAXUYEARS from upper age %d\n",
                upper_age_of_last_filled(r));
    if (r.event == ev_death) {
      // The oldest interval becomes almost certainly fatal, starting a little
      // before the last age the file gave, but after the age where the last
      // block began, so that upper ages keep increasing.
      if (age_block* last = r.current_block->prev) {
        const int begin = last->prev != nullptr ? last->prev->upper_age : 0;
        last->upper_age = std::max(last->upper_age - 10, std::min(begin + 1, last->upper_age));
      }
      add_rate_block(s, MAXUYEARS, 0, 0.999999999);
    } else {
      add_rate_block(s, MAXUYEARS, 0, 1e-9);
    }
  }
  if (r.reading_rate_table == 1) {
    age_table* last = r.last_table != nullptr ? r.last_table : r.recall_table;
    tamrel_logf(s.log, 30, "Probability table ends at upper age %d; its last row now reaches %d\n",
                r.last_table != nullptr ? r.last_table->upper_age : 0, MAXUMONTHS);
    if (last != nullptr) {
      last->upper_age = MAXUMONTHS;
      last->next = nullptr;
    }
    r.current_table = r.recall_table = r.last_table = nullptr;
    r.reading_rate_table = 0;
    r.reading_epsilons = 0;
  }
  return true;
}

namespace {

// The whole numbers, then the value, of a number line. A field that is not
// a number as a whole ("0,01" from a decimal comma, "0.01abc") would
// otherwise be read up to its first odd character.
bool number_fields(Sim& s, const l_context& ctx, const char* rejection, char** words,
                   std::initializer_list<int32_t*> whole, double& value) {
  const char* problem = nullptr;
  const char* word = nullptr;
  int i = 0;
  for (int32_t* out : whole) {
    word = words[i++];
    if (!whole_int(word, *out, problem)) break;
    problem = nullptr;
  }
  if (problem == nullptr) {
    word = words[i];
    if (whole_double(word, value, problem)) return true;
  }
  l_errorf(s, ctx, "%s: %s is %s", rejection, word, problem);
  return false;
}

}  // namespace

int process_rate_line(Sim& s, const l_context& ctx, char** words) {
  ReaderState& r = s.reader;
  int32_t years = 0, months = 0;
  double value = 0.0;
  if (!number_fields(s, ctx, "Not a valid rate line", words, {&years, &months}, value)) return -1;
  if (static_cast<uint32_t>(years) > static_cast<uint32_t>(MAXUYEARS)) {
    logmsg(s.log, "-----18d - l_process_line.. (years > MAXUYEARS) || (years < 0)\n");
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }
  if (years + months / 12 > MAXUYEARS || months < 0) {
    logmsg(s.log, "-----18d - l_process_line.. (years + (int)months / 12 > MAXUYEARS)\n");
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }
  if (!std::isfinite(value)) {
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }

  if (r.read_ax_or_bx != -1) {
    if (r.current_block == nullptr || r.recall == nullptr) {
      l_error(s, ctx, "Not a valid rate line");
      return -1;
    }
    add_lc_rate_block(s, years, months, value);
    return 0;
  }
  if (r.reading_rate_table == 1) {
    add_rate_table(s, years, months, value);
    return 0;
  }
  // No header yet, or the chain already reaches the oldest age.
  if (r.recall == nullptr || r.current_block == nullptr) {
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }
  if (r.event != ev_birth && value > 1.0) {
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }
  // Each line ends an interval that starts where the line before ended (at 0
  // for the first): an interval of no months or fewer leaves the chain
  // without a meaning for its ages.
  const int upper_age = 12 * years + months;
  const int lower_age = r.current_block->prev != nullptr ? r.current_block->prev->upper_age : 0;
  if (upper_age <= lower_age) {
    l_errorf(s, ctx, "Not a valid rate line: upper age %d months does not exceed %d months",
             upper_age, lower_age);
    return -1;
  }
  add_rate_block(s, years, months, value);
  return 0;
}

int process_kt_line(Sim& s, const l_context& ctx, char** words) {
  ReaderState& r = s.reader;
  if (r.reading_kt_values == 0) {
    l_error(s, ctx, "Not a valid rate line");
    return -1;
  }
  int32_t year = 0;
  double value = 0.0;
  if (!number_fields(s, ctx, "Not a valid kt value line", words, {&year}, value)) return -1;
  if (year < s.lc.kt_start_year) return 0;
  if (r.group < 0 || r.group >= MAXGROUPS || r.sex < 0 || r.sex > 1) {
    l_errorf(s, ctx, "k_t value for group %d sex %d, which has no table", r.group, r.sex);
    return -1;
  }
  int32_t& last = s.lc.last_kt_index[gs_index(r.group, r.sex)];
  if (last + 1 >= MAXUMONTHS || last + 1 < 0) {
    l_errorf(s, ctx, "too many k_t values for group %d sex %d (index %d, at most %d values)",
             r.group, r.sex, last + 1, MAXUMONTHS);
    return -1;
  }
  ++last;
  s.lc.read_kt_vals[lc_month_index(r.group, r.sex, last)] = value;
  return 0;
}

}  // namespace tamrel

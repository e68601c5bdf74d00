// Lee-Carter mortality: the a_x / b_x chains, the per-segment series and the
// death draw that follows the accumulated hazard along ages and calendar months.
#include "rates/lee_carter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/errors.h"
#include "base/log.h"
#include "random/rng.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// The projection horizon in years. The drift form starts from a known value and so takes 199
// normal draws; a list with last index 5 supplies five years and leaves 195 draws.
constexpr int kYearsAhead = 200;

// The remainder of a negative number is negative in C++, so month -1 gives -1 and is moved up to
// the last slot, MAXUMONTHS - 1.
int ring_slot(int month) {
  int m = month % MAXUMONTHS;
  return m < 0 ? m + MAXUMONTHS : m;
}

int last_group(const Sim& s) {
  return std::min<int>(s.rates.numgroups, MAXGROUPS - 1);
}

bool error_term_used(const Sim& s) {
  return s.lc.random_epsilon != 0 || s.lc.fixed_epsilon != 0;
}

// The error table for index e of the given sex. The tables of group 1 serve
// every group. A missing table makes the draw meaningless, so the run stops.
const age_table* epsilon_table(Sim& s, int sex, int e) {
  const age_table* table = nullptr;
  // An index out of range is treated like a missing table, so the lookup never reads outside the
  // array.
  if (sex >= 0 && sex < kSexes && e >= 0 && e < MAXUMONTHS) {
    table = s.rates.lc_epsilon[lc_month_index(1, sex, e)];
  }
  if (table == nullptr) {
    tamrel_logf(s.log, 10, "current month %d\n", s.current_month);
    tamrel_log_errno(s.log, 40, "null table");
    stop("lc_datev: no Lee-Carter error table for sex %d and error index %d", sex, e);
  }
  return table;
}

// The first row whose upper_age reaches the age; a table that stops short
// keeps its last row's value for older ages.
double epsilon_at(const age_table* table, int age) {
  const age_table* row = table;
  while (row->upper_age < age && row->next != nullptr) row = row->next;
  return row->prob;
}

// Writes one year's value into the 12 ring slots that follow `first_slot`.
void write_year(lc_series& kt, int first_slot, int year, double value) {
  // Each month is wrapped separately, so a year may straddle the end of the ring: starting 5 slots
  // before the end, months 5 to 11 land in slots 0 to 6.
  for (int j = 0; j < 12; ++j) kt[ring_slot(first_slot + 12 * year + j)] = value;
}

void build_kt_path(Sim& s, int g, int sex, lc_record& rec, lc_series& kt, bool list_form) {
  const int start = ring_slot(s.current_month);
  const int gs = gs_index(g, sex);
  int year = 0;
  double c = 0.0;
  if (list_form) {
    const int L = s.lc.last_kt_index[gs];
    auto listed = [&](int i) { return s.lc.read_kt_vals[lc_month_index(g, sex, i)]; };
    // The mean yearly step between the first and last listed values: with -1, -2 and -4, L is 2
    // and the mean is (-4 + 1) / 2 = -1.5. The caller guarantees L is at least 1. Mean and
    // deviation are stored in the record because advance_lee_carter_month uses them too.
    rec.k_mean = (listed(L) - listed(0)) / L;
    tamrel_logf(s.log, 10, "computed mean %lf\n", rec.k_mean);
    rec.k_sd = 0.0;
    const int n = std::min(L, kYearsAhead);
    for (; year < n; ++year) {
      c = listed(year);
      write_year(kt, start, year, c);
    }
    s.lc.current_kt_index[gs] = n;
  } else {
    // The given value stands for the first year and needs no draw.
    c = rec.k_val;
    write_year(kt, start, year, c);
    year = 1;
  }
  for (; year < kYearsAhead; ++year) {
    // One normal draw per projected year even when k_sd is 0: the stream's
    // position must not depend on the value of the deviation.
    double z = normal(s.rng);
    // A random walk with drift: c still holds the previous year's value, so shocks accumulate.
    // With a value of -10, a mean of -0.5 and no deviation, the next years get -10.5 and -11.
    c = (c + rec.k_mean) + rec.k_sd * z;
    write_year(kt, start, year, c);
  }
}

// A block covers the ages from the previous upper_age up to, but not including, its own: limits 12
// and 60 give ages 0 to 11 and 12 to 59. The block's lambda holds a_x and its mu holds b_x.
void build_age_arrays(const age_block* chain, lc_series& ax, lc_series& bx) {
  ax.fill(0.0);
  bx.fill(0.0);
  int from = 0;
  for (const age_block* b = chain; b != nullptr; b = b->next) {
    int to = std::min(b->upper_age, MAXUMONTHS);
    for (int a = std::max(from, 0); a < to; ++a) {
      ax[a] = b->lambda;
      bx[a] = b->mu;
    }
    from = b->upper_age;
  }
}

}  // namespace

// Called once per line, in two passes over one chain. The a_x pass fills the current block and
// appends an empty one for the next line; the b_x pass walks the same blocks again. An age limit
// of MAXUMONTHS or more ends a pass and sets the selector to -1, after which a call only logs.
void add_lc_rate_block(Sim& s, int years, int months, double value) {
  ReaderState& r = s.reader;
  age_block* cur = r.current_block;
  const int u = years * 12 + months;
  char line[512];
  std::snprintf(line, sizeof line,
                "add_lc_rate_block. years: %d, months: %d, prob %f, read_ax_or_bx: %d "
                "current_block->upper_age: %d, ",
                years, months, value, r.read_ax_or_bx, cur != nullptr ? cur->upper_age : -1);
  logmsg(s.log, "%s\n", line);

  if (r.read_ax_or_bx == 0) {
    if (cur == nullptr) stop("add_lc_rate_block: an a_x line with no a_x block being filled");
    cur->upper_age = u;
    cur->width = cur->prev != nullptr ? u - cur->prev->upper_age : u;
    cur->lambda = value;
    cur->multiplier = Mult::ident;
    if (u >= MAXUMONTHS) {
      cur->next = nullptr;
      r.read_ax_or_bx = -1;
      r.recall = nullptr;
      return;
    }
    age_block* b = s.rates.new_block();
    b->prev = cur;
    b->multiplier = Mult::ident;
    // The links go both ways because the next line takes its width from the previous block: limits
    // of 12 and then 60 months give a width of 48.
    cur->next = b;
    r.current_block = b;
    return;
  }

  if (r.read_ax_or_bx == 1) {
    // One block carries both values, so the b_x lines must repeat the age limits of the a_x lines
    // exactly and in the same order.
    if (cur == nullptr || cur->upper_age != u) {
      tamrel_logf(s.log, 40,
                  "Rate file ax and bx out of alignment at upper age %d and selector %d\n",
                  cur != nullptr ? cur->upper_age : -1, 1);
      logmsg(s.log, "18b-add_lc_rate_block BX.3| |\n");
      stop("Rate file ax and bx out of alignment");
    }
    cur->width = cur->prev != nullptr ? u - cur->prev->upper_age : u;
    cur->mu = value;
    if (u >= MAXUMONTHS) {
      cur->next = nullptr;
      r.read_ax_or_bx = -1;
      r.recall = nullptr;
      return;
    }
    r.current_block = cur->next;
  }
}

int prepare_lee_carter(Sim& s) {
  RateStore& st = s.rates;
  const int ng = last_group(s);
  // The nesting of these loops fixes the order of the normal draws in build_kt_path, so swapping
  // them would change the results of a run with the same seed.
  for (int sex = 0; sex < kSexes; ++sex) {
    for (int g = 1; g <= ng; ++g) {
      lc_record* rec = st.lc_rate_set[gs_index(g, sex)];
      if (rec == nullptr) continue;
      const int L = s.lc.last_kt_index[gs_index(g, sex)];
      const bool list_flags = rec->have_ax && rec->have_bx && rec->have_start_year;
      const bool drift =
          rec->have_ax && rec->have_bx && rec->have_k_val && rec->have_k_mean && rec->have_k_sd;
      // A record must match exactly one form, a list of yearly values or a start value with drift
      // and deviation, since build_kt_path could not tell which to follow.
      if (list_flags && drift) {
        logmsg(s.log, "ERROR. inconsistent specifiation for LC rate set\n");
        return -1;
      }
      // A list needs two values at least: its drift is the mean yearly step
      // between the first and the last value.
      const bool list_form = list_flags && L >= 1 && L < MAXUMONTHS;
      if (!list_form && !drift) {
        logmsg(s.log, "ERROR......abr\n");
        tamrel_logf(s.log, 30, "\"incomplete LC rate set\"");
        return -1;
      }
      tamrel_logf(s.log, 10, "checking current month %d\n", s.current_month);
      // Replaces whatever the slot held. Gap filling later passes the chain on to empty slots of
      // other statuses and groups.
      st.rate_set[rate_index(g, ev_death, sex, ms_single)] = rec->blocks;

      lc_series* kt = st.new_series();
      build_kt_path(s, g, sex, *rec, *kt, list_form);
      st.kt_vals[gs_index(g, sex)] = kt;

      lc_series* ax = st.new_series();
      lc_series* bx = st.new_series();
      build_age_arrays(rec->blocks, *ax, *bx);
      st.ax_vals[gs_index(g, sex)] = ax;
      st.bx_vals[gs_index(g, sex)] = bx;
    }
  }
  // A declaration covers every later group that declares none: the very same
  // record and series, so the month processing advances them once.
  for (int sex = 0; sex < kSexes; ++sex) {
    // Groups ascend, so a set declared only for group 1 reaches every later group. The pointers
    // must stay identical, because advance_lee_carter_month recognises a shared set by comparing
    // records.
    for (int g = 2; g <= ng; ++g) {
      const int here = gs_index(g, sex);
      const int below = gs_index(g - 1, sex);
      if (st.lc_rate_set[here] != nullptr || st.lc_rate_set[below] == nullptr) continue;
      st.lc_rate_set[here] = st.lc_rate_set[below];
      st.ax_vals[here] = st.ax_vals[below];
      st.bx_vals[here] = st.bx_vals[below];
      st.kt_vals[here] = st.kt_vals[below];
    }
  }
  return 1;
}

// Draws the month of death by inverting the survival curve: the log of a uniform number is the log
// survival at which the person dies, and each month's share is taken off until it is used up. For
// u = 0.5 and a constant yearly death probability of 0.12, L starts at -0.6931 and gains 0.01065 a
// month, so it reaches zero at t = 65.
int lc_datev(Sim& s, int group, int sex, int age, person* p) {
  const int cm = s.current_month;
  const bool in_range = group >= 0 && group < MAXGROUPS && sex >= 0 && sex < kSexes;
  const int gs = in_range ? gs_index(group, sex) : 0;
  const lc_series* kt = in_range ? s.rates.kt_vals[gs] : nullptr;
  const lc_series* ax = in_range ? s.rates.ax_vals[gs] : nullptr;
  const lc_series* bx = in_range ? s.rates.bx_vals[gs] : nullptr;
  if (!in_range || s.rates.lc_rate_set[gs] == nullptr || kt == nullptr || ax == nullptr ||
      bx == nullptr) {
    tamrel_log_errno(s.log, 40, "lc_datev: got here with a null rate set\n");
    stop("lc_datev: no Lee-Carter rate set for group %d sex %d", group, sex);
  }

  const bool use_error = error_term_used(s);
  const int p_sex = p != nullptr ? p->sex : sex;
  const int modulus = s.lc.max_e_index + 1;
  // A local copy: the draw looks ahead through the error cycle without moving the shared index,
  // which advance_lee_carter_month steps.
  int e = s.lc.epsilon;
  double eps = use_error ? epsilon_at(epsilon_table(s, p_sex, e), age) : 0.0;

  // Zero is redrawn because its logarithm is minus infinity. The draw comes before the age test,
  // so a person past the oldest age uses up random numbers too.
  double u = rrandom(s.rng);
  while (u <= 0.0) u = rrandom(s.rng);
  double L = std::log(u);

  // Beyond the oldest age of the tables nobody survives: death falls now.
  if (age > MAXUMONTHS - 1) return cm;
  if (age < 0) age = 0;

  for (int t = 0;; ++t) {
    const int a = age + t;
    // Age and calendar month advance together, so each step pairs the next age with that month's k
    // value.
    const int slot = ring_slot(cm + t);
    const double x = (*kt)[slot] * (*bx)[a] + (*ax)[a] + eps;
    // x is the log of a yearly death probability; its yearly log survival is spread evenly over 12
    // months.
    double lambda = std::log(1.0 - std::exp(x)) / 12.0;
    // Keeps a minimum hazard, so L rises even where the death probability is practically zero.
    if (lambda > -1e-7) lambda = -1e-7;
    L = L - lambda;
    if (use_error) {
      e = modulus > 0 ? (e + 1) % modulus : 0;
      eps = epsilon_at(epsilon_table(s, p_sex, e), a + 1);
    }
    // NaN (a death probability above 1) counts as an infinite hazard.
    if (!(L < 0.0) || a + 1 == MAXUMONTHS) return cm + t;
  }
}

void advance_lee_carter_month(Sim& s) {
  RateStore& st = s.rates;
  const int cm = s.current_month;
  const int ng = last_group(s);
  // Integer division makes month 24 the start of a year (2 against 1), while month 25 is not (2
  // against 2).
  const bool new_year = cm / 12 != (cm - 1) / 12;
  for (int g = 1; g <= ng; ++g) {
    for (int sex = 0; sex < kSexes; ++sex) {
      const int gs = gs_index(g, sex);
      lc_record* rec = st.lc_rate_set[gs];
      // A set shared with the group below was settled on that group's turn. Handling it again
      // would take a second draw or skip a listed value.
      if (rec == nullptr || rec == st.lc_rate_set[gs_index(g - 1, sex)]) continue;
      lc_series* k = st.kt_vals[gs];
      if (k == nullptr) continue;
      const double prev = (*k)[ring_slot(cm - 1)];
      double e = (*k)[ring_slot(cm)];
      int& next_listed = s.lc.current_kt_index[gs];
      if (!new_year) {
        // Within a year k stays constant and no random number is used.
        e = prev;
      } else if (next_listed <= s.lc.last_kt_index[gs] && next_listed >= 0 &&
                 next_listed < MAXUMONTHS) {
        // Listed values come first; once the list has run out, the walk continues from last
        // month's value. Either way the result replaces the projected value in this month's slot.
        e = s.lc.read_kt_vals[lc_month_index(g, sex, next_listed)];
        ++next_listed;
      } else {
        double z = normal(s.rng);
        e = (prev + rec->k_mean) + rec->k_sd * z;
      }
      (*k)[ring_slot(cm)] = e;
    }
  }
  // Stands outside the loops because the index is shared by all groups and must move one step a
  // month.
  if (error_term_used(s)) {
    const int modulus = s.lc.max_e_index + 1;
    s.lc.epsilon = modulus > 0 ? (s.lc.epsilon + 1) % modulus : 0;
  }
}

void choose_initial_epsilon(Sim& s) {
  const int modulus = s.lc.max_e_index + 1;
  logmsg(s.log, "-----aa3s.\n");
  // A random choice takes precedence over a fixed one. A fixed index is wrapped into the table
  // range: 30 with a highest index of 23 becomes 6. With neither option set, nothing is drawn and
  // the index is left alone.
  if (s.lc.random_epsilon) {
    irandom(s.rng);
    s.lc.epsilon = modulus > 0 ? s.rng.ceed % modulus : 0;
    tamrel_logf(s.log, 10, "random epsilon\n");
  } else if (s.lc.fixed_epsilon) {
    tamrel_logf(s.log, 10, "fixed epsilon\n");
    s.lc.epsilon = modulus > 0 ? s.lc.epsilon % modulus : 0;
  }
  logmsg(s.log, "-----aa32.\n");
  if (error_term_used(s)) {
    tamrel_logf(s.log, 10, "value of epsilon: %d table index %d \n", s.lc.epsilon,
                s.lc.epsilon / 12);
  }
}

}  // namespace tamrel

/*
 * Checks Lee-Carter death rates, where the yearly death probability at an age is exp(k_t * b_x +
 * a_x). Rate file lines build a chain of a_x and b_x; prepare_lee_carter spreads it over months of
 * age and lays out k_t for 200 years; lc_datev draws a death month from those tables, and
 * advance_lee_carter_month renews k_t as the months pass. The tables are kept in the Sim by group
 * and sex. Several tests replay the generator from the same seed to prove how many numbers were
 * drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/errors.h"
#include "random/rng.h"
#include "ratefile/loader.h"
#include "rates/lee_carter.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::DebugLog;
using testing::make_sim;
using testing::take_log;
using testing::TempDir;

// An a_x / b_x chain: {upper_age, a_x, b_x} per block.
struct AxBx {
  int upper;
  double ax;
  double bx;
};

// Rows must come in rising order of upper age, since each width is the step from the row before:
// upper ages 180 and 2400 give widths 180 and 2220. As in chains built from rate file lines, a_x
// sits in lambda and b_x in mu.
age_block* lc_chain(Sim& s, std::initializer_list<AxBx> rows) {
  age_block* first = nullptr;
  age_block* prev = nullptr;
  for (const AxBx& r : rows) {
    age_block* b = s.rates.new_block();
    b->upper_age = r.upper;
    b->width = r.upper - (prev ? prev->upper_age : 0);
    b->lambda = r.ax;
    b->mu = r.bx;
    b->prev = prev;
    if (prev) prev->next = b;
    if (!first) first = b;
    prev = b;
  }
  return first;
}

// The value form gives k_t as a first value, a yearly drift and a spread, with no start year. A
// last index of -1 marks an empty list. The group count is only ever raised here, so a test that
// wants further groups to share the record sets the count after this call.
lc_record* value_form(Sim& s, int g, int sex, age_block* chain, double k_val, double k_mean,
                      double k_sd) {
  lc_record* r = s.rates.new_lc_record();
  r->have_ax = r->have_bx = r->have_k_val = r->have_k_mean = r->have_k_sd = 1;
  r->k_val = k_val;
  r->k_mean = k_mean;
  r->k_sd = k_sd;
  r->blocks = chain;
  s.rates.lc_rate_set[gs_index(g, sex)] = r;
  s.lc.last_kt_index[gs_index(g, sex)] = -1;
  s.lc.current_kt_index[gs_index(g, sex)] = 1;
  s.rates.numgroups = std::max(s.rates.numgroups, g);
  return r;
}

// The list form gives a start year and listed k_t values; the drift and spread are left for
// preparation to compute. Three values leave the last index at 2.
lc_record* list_form(Sim& s, int g, int sex, age_block* chain, std::initializer_list<double> kt) {
  lc_record* r = s.rates.new_lc_record();
  r->have_ax = r->have_bx = r->have_start_year = 1;
  r->blocks = chain;
  s.rates.lc_rate_set[gs_index(g, sex)] = r;
  int i = 0;
  for (double v : kt) s.lc.read_kt_vals[lc_month_index(g, sex, i++)] = v;
  s.lc.last_kt_index[gs_index(g, sex)] = i - 1;
  s.rates.numgroups = std::max(s.rates.numgroups, g);
  return r;
}

double kt_at(Sim& s, int g, int sex, int month) {
  return (*s.rates.kt_vals[gs_index(g, sex)])[month % MAXUMONTHS];
}

// ---------------------------------------------------------------- a_x / b_x lines

TEST(LeeCarterLines, AxThenBxBuildOneChain) {
  TempDir dir;
  DebugLog debug;
  auto s = make_sim();
  age_block* first = s->rates.new_block();
  // Sets the reader state that the lines rely on. The selector says which series they carry, 0 for
  // a_x and 1 for b_x. The line that reaches 200 years ends the series and turns the selector to
  // -1, so it has to be set again before the next series.
  s->reader.current_block = first;
  s->reader.recall = first;
  s->reader.read_ax_or_bx = 0;
  add_lc_rate_block(*s, 15, 0, -7.5);
  add_lc_rate_block(*s, 60, 6, -5.0);
  add_lc_rate_block(*s, 200, 0, -1.0);
  EXPECT_EQ(s->reader.read_ax_or_bx, -1);
  EXPECT_EQ(s->reader.recall, nullptr);

  s->reader.current_block = first;
  s->reader.read_ax_or_bx = 1;
  add_lc_rate_block(*s, 15, 0, 0.1);
  add_lc_rate_block(*s, 60, 6, 0.2);
  add_lc_rate_block(*s, 200, 0, 0.3);
  EXPECT_EQ(s->reader.read_ax_or_bx, -1);

  struct Want {
    int upper, width;
    double ax, bx;
  };
  // Ages are years * 12 + months: 60 years 6 months is 726, and its width is 726 - 180 = 546.
  const Want want[] = {{180, 180, -7.5, 0.1}, {726, 546, -5.0, 0.2}, {2400, 1674, -1.0, 0.3}};
  const age_block* b = first;
  for (const Want& w : want) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->upper_age, w.upper);
    EXPECT_EQ(b->width, w.width);
    EXPECT_EQ(b->lambda, w.ax);
    EXPECT_EQ(b->mu, w.bx);
    EXPECT_EQ(b->multiplier, Mult::ident);
    b = b->next;
  }
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(first->next->prev, first);

  std::string log = take_log(*s);
  EXPECT_NE(log.find("add_lc_rate_block. years: 60, months: 6, prob -5.000000, read_ax_or_bx: 0 "
                     "current_block->upper_age: 0, \n"),
            std::string::npos)
      << log;
}

TEST(LeeCarterLines, BxAtAnotherUpperAgeStops) {
  TempDir dir;
  auto s = make_sim();
  age_block* first = s->rates.new_block();
  s->reader.current_block = first;
  s->reader.read_ax_or_bx = 0;
  add_lc_rate_block(*s, 15, 0, -7.5);
  add_lc_rate_block(*s, 200, 0, -1.0);
  s->reader.current_block = first;
  s->reader.read_ax_or_bx = 1;
  try {
    // The a_x block ends at 15 * 12 = 180 and this line at 192. Both series share one set of
    // blocks, so b_x cannot have an age break of its own.
    add_lc_rate_block(*s, 16, 0, 0.1);
    FAIL() << "no stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "Rate file ax and bx out of alignment");
  }
  std::string log = take_log(*s);
  EXPECT_NE(
      log.find("ERROR: Rate file ax and bx out of alignment at upper age 180 and selector 1\n"),
      std::string::npos)
      << log;
}

// ---------------------------------------------------------------- preparation

TEST(LeeCarterPrepare, ValueFormDriftsByMeanAndStillDrawsANormalPerYear) {
  TempDir dir;
  auto s = make_sim();
  s->current_month = 1205;  // the path starts mid-year: slot 1205 opens the first year
  s->rng.ceed = 77;
  age_block* chain = lc_chain(*s, {{180, -8.0, 0.05}, {2400, -3.0, 0.01}});
  value_form(*s, 1, 1, chain, 20.0, -0.5, 0.0);
  ASSERT_EQ(prepare_lee_carter(*s), 1);

  for (int year = 0; year < 200; ++year) {
    // Checks the first and last month of each year. Years are counted from the start month, and
    // the last one ends at month 3604, slot 1204, just before the start, so the path fills the
    // whole ring.
    for (int j : {0, 11}) {
      ASSERT_DOUBLE_EQ(kt_at(*s, 1, 1, 1205 + 12 * year + j), 20.0 - 0.5 * year) << "year " << year;
    }
  }
  // The first year takes k_val as it is and the other 199 draw one normal each, even though a
  // spread of 0 cancels its effect. Leaving the draw out would shift the random numbers of
  // whatever is drawn later.
  Rng expected{77};
  for (int i = 0; i < 199; ++i) normal(expected);
  EXPECT_EQ(s->rng.ceed, expected.ceed);

  const lc_series& ax = *s->rates.ax_vals[gs_index(1, 1)];
  const lc_series& bx = *s->rates.bx_vals[gs_index(1, 1)];
  EXPECT_EQ(ax[0], -8.0);
  EXPECT_EQ(ax[179], -8.0);
  EXPECT_EQ(ax[180], -3.0);
  EXPECT_EQ(bx[180], 0.01);
  EXPECT_EQ(ax[2399], -3.0);
  EXPECT_EQ(s->rates.rate_set[rate_index(1, ev_death, 1, ms_single)], chain);
  EXPECT_EQ(s->rates.kt_vals[gs_index(1, 0)], nullptr);
}

TEST(LeeCarterPrepare, ListTenNineEight) {
  TempDir dir;
  DebugLog debug;
  auto s = make_sim();
  s->current_month = 1200;
  s->rng.ceed = 5;
  lc_record* r = list_form(*s, 1, 0, lc_chain(*s, {{2400, -4.0, 0.1}}), {10.0, 9.0, 8.0});
  ASSERT_EQ(prepare_lee_carter(*s), 1);

  // The mean of the steps 9 - 10 and 8 - 9 is -1, and equal steps have no spread, so the expected
  // path can be written down exactly.
  EXPECT_EQ(r->k_mean, -1.0);
  EXPECT_EQ(r->k_sd, 0.0);
  // Preparation takes two listed values, 10 and 9, and walks the other 198 years with a draw for
  // each. The third year reads 8 because 9 - 1 = 8; the listed 8 still waits at index 2 for the
  // month advance.
  EXPECT_EQ(s->lc.current_kt_index[gs_index(1, 0)], 2);
  const double want[] = {10, 9, 8, 7, 6};
  for (int year = 0; year < 5; ++year) {
    EXPECT_EQ(kt_at(*s, 1, 0, 1200 + 12 * year), want[year]) << year;
    EXPECT_EQ(kt_at(*s, 1, 0, 1200 + 12 * year + 11), want[year]) << year;
  }
  EXPECT_EQ(kt_at(*s, 1, 0, 1200 + 12 * 199), 10.0 - 199);
  Rng expected{5};
  for (int i = 0; i < 198; ++i) normal(expected);
  EXPECT_EQ(s->rng.ceed, expected.ceed);

  // The month processing reaches the third year and takes the listed 8.
  s->current_month = 1224;
  advance_lee_carter_month(*s);
  EXPECT_EQ(kt_at(*s, 1, 0, 1224), 8.0);
  EXPECT_EQ(s->lc.current_kt_index[gs_index(1, 0)], 3);

  std::string log = take_log(*s);
  EXPECT_NE(log.find("computed mean -1.000000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("checking current month 1200\n"), std::string::npos) << log;
}

TEST(LeeCarterPrepare, IncompleteOrDoubleSetsFail) {
  struct Case {
    const char* name;
    int ax, bx, start_year, k_val, k_mean, k_sd;
    int listed;  // number of listed k_t values
    const char* message;
  };
  const char* incomplete = "ERROR: ERROR......abr\nWARNING: \"incomplete LC rate set\"\n";
  const char* inconsistent = "ERROR: ERROR. inconsistent specifiation for LC rate set\n";
  // A set needs a_x, b_x and one form in full: the three k values, or a start year with at least
  // two listed values, as one value gives no step to average. The first case has both forms but no
  // b_x and is reported as incomplete, so that check comes first.
  const Case cases[] = {
      {"no b_x", 1, 0, 1, 1, 1, 1, 3, incomplete},
      {"value form without sd", 1, 1, 0, 1, 1, 0, 0, incomplete},
      {"list without values", 1, 1, 1, 0, 0, 0, 0, incomplete},
      {"list with one value", 1, 1, 1, 0, 0, 0, 1, incomplete},
      {"both forms", 1, 1, 1, 1, 1, 1, 3, inconsistent},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto s = make_sim();
    lc_record* r = s->rates.new_lc_record();
    r->have_ax = c.ax;
    r->have_bx = c.bx;
    r->have_start_year = c.start_year;
    r->have_k_val = c.k_val;
    r->have_k_mean = c.k_mean;
    r->have_k_sd = c.k_sd;
    r->blocks = lc_chain(*s, {{2400, -4.0, 0.1}});
    s->rates.lc_rate_set[gs_index(2, 1)] = r;
    s->rates.numgroups = 2;
    for (int i = 0; i < c.listed; ++i) s->lc.read_kt_vals[lc_month_index(2, 1, i)] = 5.0 - i;
    s->lc.last_kt_index[gs_index(2, 1)] = c.listed - 1;
    EXPECT_EQ(prepare_lee_carter(*s), -1) << c.name;
    EXPECT_EQ(s->rates.kt_vals[gs_index(2, 1)], nullptr) << c.name;
    EXPECT_EQ(take_log(*s), c.message) << c.name;
  }
}

TEST(LeeCarterPrepare, LaterGroupsShareTheRecordBelow) {
  TempDir dir;
  auto s = make_sim();
  value_form(*s, 1, 0, lc_chain(*s, {{2400, -4.0, 0.1}}), 1.0, 0.0, 0.0);
  value_form(*s, 3, 0, lc_chain(*s, {{2400, -5.0, 0.1}}), 2.0, 0.0, 0.0);
  s->rates.numgroups = 5;
  ASSERT_EQ(prepare_lee_carter(*s), 1);
  const RateStore& st = s->rates;
  const int sharing[][2] = {{2, 1}, {4, 3}, {5, 3}};
  for (const auto& pair : sharing) {
    int g = pair[0], from = pair[1];
    // Equal pointers mean shared tables, so a change to k_t made through one group is seen by the
    // groups that share it. Groups 4 and 5 take the nearest record below, which is group 3's, not
    // group 1's.
    EXPECT_EQ(st.lc_rate_set[gs_index(g, 0)], st.lc_rate_set[gs_index(from, 0)]) << g;
    EXPECT_EQ(st.ax_vals[gs_index(g, 0)], st.ax_vals[gs_index(from, 0)]) << g;
    EXPECT_EQ(st.bx_vals[gs_index(g, 0)], st.bx_vals[gs_index(from, 0)]) << g;
    EXPECT_EQ(st.kt_vals[gs_index(g, 0)], st.kt_vals[gs_index(from, 0)]) << g;
  }
  EXPECT_NE(st.kt_vals[gs_index(3, 0)], st.kt_vals[gs_index(1, 0)]);
  for (int g = 1; g <= 5; ++g) EXPECT_EQ(st.lc_rate_set[gs_index(g, 1)], nullptr);
}

TEST(LeeCarterPrepare, SetsReadFromASupervisoryFile) {
  TempDir dir;
  auto s = make_sim();
  s->current_month = 1200;
  ASSERT_EQ(load(*s, testing::fixture("ratemodel/lc_sets.sup")), 0);
  ASSERT_EQ(s->rates.numgroups, 3);
  ASSERT_EQ(prepare_lee_carter(*s), 1);
  const RateStore& st = s->rates;

  // Women: the year before the start year is skipped, so the list is 10, 9, 8.
  const int women = gs_index(1, 1);
  EXPECT_EQ(st.lc_rate_set[women]->k_mean, -1.0);
  EXPECT_EQ(kt_at(*s, 1, 1, 1200), 10.0);
  EXPECT_EQ(kt_at(*s, 1, 1, 1236), 7.0);
  EXPECT_EQ((*st.ax_vals[women])[599], -6.0);
  EXPECT_EQ((*st.ax_vals[women])[600], -2.0);
  EXPECT_EQ((*st.bx_vals[women])[599], 0.02);
  EXPECT_EQ((*st.bx_vals[women])[2399], 0.01);
  for (int g : {2, 3}) EXPECT_EQ(st.lc_rate_set[gs_index(g, 1)], st.lc_rate_set[women]) << g;

  // Men: only group 3 declares a set; no group below it takes it.
  EXPECT_EQ(st.lc_rate_set[gs_index(1, 0)], nullptr);
  EXPECT_EQ(st.lc_rate_set[gs_index(2, 0)], nullptr);
  EXPECT_EQ(kt_at(*s, 3, 0, 1200), 2.0);
  EXPECT_EQ(kt_at(*s, 3, 0, 1212), 2.5);
  EXPECT_EQ((*st.bx_vals[gs_index(3, 0)])[1000], 0.05);
  EXPECT_EQ(st.rate_set[rate_index(3, ev_death, 0, ms_single)],
            st.lc_rate_set[gs_index(3, 0)]->blocks);
}

// ---------------------------------------------------------------- death month

struct DatevFixture {
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  person p;

  // A drift and spread of 0 hold k_t at the given value, and the chain is a single block, so the
  // monthly hazard is constant and the expected month can be worked out apart from lc_datev. The
  // second group lets a test draw for a group that shares the record.
  DatevFixture(double ax, double bx, double kt) {
    s->current_month = 600;
    value_form(*s, 1, 0, lc_chain(*s, {{2400, ax, bx}}), kt, 0.0, 0.0);
    s->rates.numgroups = 2;
    if (prepare_lee_carter(*s) != 1) throw std::runtime_error("prepare failed");
    p.sex = 0;
    p.group = 1;
  }
  int draw(int age, int32_t seed) {
    s->rng.ceed = seed;
    p.birthdate = s->current_month - age;
    return lc_datev(*s, p.group, p.sex, age, &p);
  }
};

// Months survived for a constant monthly log-survival lambda, the stream
// giving u: the first t with ln u - (t + 1) lambda >= 0, added term by term.
int months_for(int32_t seed, double lambda, int limit) {
  // A zero draw is taken again because ln 0 is minus infinity. lambda is negative, so L climbs and
  // the person dies on reaching 0; limit is the number of months left in the table. Adding month
  // by month matters, as a product with t rounds differently and could move the answer by a month.
  Rng r{seed};
  double u = rrandom(r);
  while (u <= 0) u = rrandom(r);
  double L = std::log(u);
  for (int t = 0;; ++t) {
    L -= lambda;
    if (!(L < 0) || t + 1 == limit) return t;
  }
}

TEST(LeeCarterDatev, YearlyProbabilityOfPointZeroOneTwo) {
  // a_x = ln 0.012, b_x = 0: the yearly death probability is 0.012 whatever k_t.
  DatevFixture f(std::log(0.012), 0.0, 35.0);
  // Twelve equal months must together give the yearly survival of 0.988, hence a twelfth of its
  // logarithm.
  const double lambda = std::log(1.0 - 0.012) / 12.0;
  EXPECT_NEAR(-lambda, 0.001006, 5e-7);
  for (int32_t seed : {1, 2, 12345, 99991}) {
    EXPECT_EQ(f.draw(360, seed), 600 + months_for(seed, lambda, 2400 - 360)) << seed;
  }
  // Over many draws the yearly death share approaches 0.012.
  int dead_within_year = 0;
  const int n = 20000;
  f.s->rng.ceed = 4242;
  for (int i = 0; i < n; ++i) {
    if (lc_datev(*f.s, 1, 0, 360, &f.p) < 612) ++dead_within_year;
  }
  // The share has a standard error of about sqrt(0.012 * 0.988 / 20000) = 0.0008, so the tolerance
  // allows nearly four of them.
  EXPECT_NEAR(dead_within_year / double(n), 0.012, 0.003);
}

TEST(LeeCarterDatev, KtAndBxEnterTheHazard) {
  // x = k_t * b_x + a_x: 10 * 0.1 - 5 = -4.
  DatevFixture f(-5.0, 0.1, 10.0);
  const double lambda = std::log(1.0 - std::exp(-4.0)) / 12.0;
  EXPECT_EQ(f.draw(0, 31), 600 + months_for(31, lambda, 2400));
}

TEST(LeeCarterDatev, EdgesOfTheTable) {
  struct Case {
    const char* name;
    double ax;
    int age;
    int want;  // months after the current month
  };
  // Probability 1 leads to ln 0 and a probability above 1 to the logarithm of a negative number,
  // so both must count as death at once. At age 2390 ten months of the table remain, and with
  // almost no hazard the person dies in the last of them, age 2399, 9 months ahead.
  const Case cases[] = {
      {"death probability 1", 0.0, 500, 0},
      {"death probability above 1", 0.5, 500, 0},
      {"older than the table", -50.0, 2400, 0},
      {"survives to the last age", -50.0, 2390, 9},
  };
  for (const Case& c : cases) {
    DatevFixture f(c.ax, 0.0, 0.0);
    EXPECT_EQ(f.draw(c.age, 17), 600 + c.want) << c.name;
    // The uniform is used up even when the outcome is fixed in advance, so the later random
    // numbers do not depend on which of these edges was met.
    Rng one{17};
    rrandom(one);
    EXPECT_EQ(f.s->rng.ceed, one.ceed) << c.name << ": one uniform per draw";
  }
}

TEST(LeeCarterDatev, WithoutARecordStops) {
  DatevFixture f(-5.0, 0.0, 0.0);
  f.s->rates.lc_rate_set[gs_index(1, 1)] = nullptr;
  EXPECT_THROW(lc_datev(*f.s, 1, 1, 300, &f.p), Stop);
  EXPECT_THROW(lc_datev(*f.s, 60, 0, 300, &f.p), Stop);
  std::string log = take_log(*f.s);
  EXPECT_NE(log.find("ERROR: lc_datev: got here with a null rate set\n"), std::string::npos) << log;
}

// Error tables: a constant epsilon per year of indices, from group 1 whatever the group.
void epsilon_year(Sim& s, int sex, int year, double eps) {
  // One row covers ages up to 2400 and is shared by the year's 12 indices. Year 1 fills indices 12
  // to 23 and raises the highest index to 23, after which the index wraps to 0.
  age_table* row = s.rates.new_row();
  row->upper_age = 2400;
  row->prob = eps;
  for (int i = 0; i < 12; ++i) s.rates.lc_epsilon[lc_month_index(1, sex, 12 * year + i)] = row;
  s.lc.max_e_index = std::max(s.lc.max_e_index, 12 * year + 11);
}

TEST(LeeCarterDatev, ErrorTermAdvancesWithTheMonthsAhead) {
  // Group 2 shares group 1's record; its error tables are group 1's. Indices
  // 0 to 11 make death certain, 12 to 23 add nothing.
  DatevFixture f(std::log(0.012), 0.0, 0.0);
  epsilon_year(*f.s, 0, 0, 50.0);
  epsilon_year(*f.s, 0, 1, 0.0);
  f.s->lc.fixed_epsilon = 1;
  f.p.group = 2;
  const double lambda = std::log(1 - 0.012) / 12;
  const int32_t seed = 3;
  ASSERT_GT(months_for(seed, lambda, 2400), 12) << "u must survive a year at 0.012";
  struct Case {
    int epsilon;
    int want;
  };
  // The index moves on by one with each month ahead. From 20 it uses 20 to 23 for months 0 to 3
  // and reaches 0, certain death, at month 4; from 12 it has twelve months without added risk
  // first.
  for (const Case& c : {Case{5, 0}, Case{20, 4}, Case{12, 12}}) {
    f.s->lc.epsilon = c.epsilon;
    EXPECT_EQ(f.draw(400, seed), 600 + c.want) << "epsilon " << c.epsilon;
    EXPECT_EQ(f.s->lc.epsilon, c.epsilon) << "the draw leaves the run's index alone";
  }
  // Switched off, the same tables are not read.
  f.s->lc.fixed_epsilon = 0;
  f.s->lc.epsilon = 5;
  EXPECT_EQ(f.draw(400, seed), 600 + months_for(seed, lambda, 2000));
}

TEST(LeeCarterDatev, MissingErrorTableStops) {
  DatevFixture f(-5.0, 0.0, 0.0);
  epsilon_year(*f.s, 0, 0, 0.0);
  f.s->lc.max_e_index = 23;  // indices 12..23 were never given
  f.s->lc.random_epsilon = 1;
  // Month 0 uses index 11, the last one with a table, and month 1 asks for 12, which is null.
  f.s->lc.epsilon = 11;
  EXPECT_THROW(f.draw(100, 3), Stop);
  std::string log = take_log(*f.s);
  EXPECT_NE(log.find("ERROR: null table: "), std::string::npos) << log;
}

// ---------------------------------------------------------------- month advance

TEST(LeeCarterMonth, CarriesListsAndWalksByYear) {
  TempDir dir;
  auto s = make_sim();
  s->current_month = 1199;
  s->rng.ceed = 9;
  age_block* chain = lc_chain(*s, {{2400, -4.0, 0.1}});
  value_form(*s, 1, 0, chain, 3.0, 0.25, 2.0);  // random walk
  list_form(*s, 2, 1, chain, {4.0, 5.0, 6.0});  // list
  s->rates.numgroups = 4;                       // groups 3 and 4 share group 2's
  ASSERT_EQ(prepare_lee_carter(*s), 1);
  // Marks where the month processing writes.
  (*s->rates.kt_vals[gs_index(1, 0)])[1200] = -100;
  (*s->rates.kt_vals[gs_index(1, 0)])[1199] = 7.0;
  (*s->rates.kt_vals[gs_index(2, 1)])[1199] = 8.0;
  (*s->rates.kt_vals[gs_index(2, 1)])[1200] = -100;

  // Month 1200 begins a year: group 1 walks (one normal), group 2 takes its
  // third listed value, groups 3 and 4 share group 2's record and draw nothing.
  s->current_month = 1200;
  int32_t before = s->rng.ceed;
  advance_lee_carter_month(*s);
  Rng r{before};
  double z = normal(r);
  EXPECT_EQ(s->rng.ceed, r.ceed);
  // The walk steps from the 7 planted in slot 1199, adding the drift of 0.25 and 2 times the
  // normal, and not from the path that preparation laid out.
  EXPECT_DOUBLE_EQ(kt_at(*s, 1, 0, 1200), (7.0 + 0.25) + 2.0 * z);
  EXPECT_EQ(kt_at(*s, 2, 1, 1200), 6.0);
  EXPECT_EQ(s->lc.current_kt_index[gs_index(2, 1)], 3);

  // Month 1201 carries the value over and draws nothing.
  s->current_month = 1201;
  before = s->rng.ceed;
  advance_lee_carter_month(*s);
  EXPECT_EQ(s->rng.ceed, before);
  EXPECT_EQ(kt_at(*s, 1, 0, 1201), kt_at(*s, 1, 0, 1200));
  EXPECT_EQ(kt_at(*s, 2, 1, 1201), 6.0);

  // Month 1212: the list is used up, group 2 walks by its drift of 1 with sd 0.
  for (int m = 1202; m <= 1212; ++m) {
    // The months are run one by one because each takes its value from the month before.
    s->current_month = m;
    advance_lee_carter_month(*s);
  }
  // The drift is the mean of 5 - 4 and 6 - 5, so 6 + 1 = 7. The index stays at 3, past the last
  // listed value.
  EXPECT_EQ(kt_at(*s, 2, 1, 1212), 7.0);
  EXPECT_EQ(s->lc.current_kt_index[gs_index(2, 1)], 3);
}

TEST(LeeCarterMonth, ErrorIndexWrapsOnlyWhenUsed) {
  TempDir dir;
  auto s = make_sim();
  s->lc.max_e_index = 23;
  struct Case {
    int fixed, random, from, to;
  };
  // The highest index is 23, so one step on returns to 0. With both switches off the index stands
  // still.
  for (const Case& c : {Case{1, 0, 5, 6}, Case{0, 1, 23, 0}, Case{0, 0, 5, 5}}) {
    s->lc.fixed_epsilon = c.fixed;
    s->lc.random_epsilon = c.random;
    s->lc.epsilon = c.from;
    advance_lee_carter_month(*s);
    EXPECT_EQ(s->lc.epsilon, c.to) << c.from;
  }
}

TEST(LeeCarterStart, InitialErrorIndex) {
  struct Case {
    const char* name;
    int fixed, random, epsilon;
    int32_t seed;
    int want;
    bool draws;
  };
  // Seed 1 steps to 1103527590, which is 6 modulo 24.
  const Case cases[] = {
      {"random", 0, 1, 3, 1, 6, true},
      {"fixed", 1, 0, 29, 1, 5, false},
      {"neither", 0, 0, 30, 1, 30, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DebugLog debug;
    auto s = make_sim();
    // Indices 0 to 23 make 24 choices. The random start ignores the given 3 and reduces the new
    // generator state modulo 24; the fixed start reduces its own value, 29 % 24 = 5; with neither
    // switch on, 30 is left as it is and nothing is logged.
    s->lc.max_e_index = 23;
    s->lc.fixed_epsilon = c.fixed;
    s->lc.random_epsilon = c.random;
    s->lc.epsilon = c.epsilon;
    s->rng.ceed = c.seed;
    choose_initial_epsilon(*s);
    EXPECT_EQ(s->lc.epsilon, c.want) << c.name;
    EXPECT_EQ(s->rng.ceed, c.draws ? 1103527590 : c.seed) << c.name;
    std::string log = take_log(*s);
    std::string line = "value of epsilon: " + std::to_string(c.want) + " table index " +
                       std::to_string(c.want / 12) + " \n";
    EXPECT_EQ(log.find(line) != std::string::npos, c.fixed || c.random) << c.name << log;
  }
}

}  // namespace
}  // namespace tamrel

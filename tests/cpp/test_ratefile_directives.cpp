/*
 * Runs the rate file reader over small texts, many of them a single directive, and checks what it
 * leaves in the options, rate store, file names, Lee-Carter state and log. A text is loaded behind
 * a title line with one of three outcomes: 0 for accepted input, -1 with an l_error line in the
 * log for a rejected line, or a stop of the run whose text stop_message hands back. The
 * table-driven tests build a new simulation per case, so nothing carries over. The Lee-Carter
 * tests also depend on line order, since lc_init must precede the a_x, b_x and k lines.
 */
#include <functional>
#include <string>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

using Directives = ReaderTest;

TEST_F(Directives, OptionsAndTheirEchoLines) {
  struct Case {
    std::string lines;
    std::function<double(const Sim&)> value;
    double expected;
    std::string echo;  // expected in the log, "" when nothing is echoed
  };
  // Some values differ from the text: bint 9.5 is echoed as 9.5 while the option reads 9, the
  // named inheritance rules become negative codes such as -11 while a positive number stands for a
  // group, and end shows up as a duration of 0. Naming group 7 also raises numgroups to 7, and a
  // repeated directive leaves the later value.
  const Case cases[] = {
      {"segments 4", [](const Sim& s) { return s.opt.num_segments; }, 4, "number of segments: 4\n"},
      {"duration 120", [](const Sim& s) { return s.opt.duration_of_segment; }, 120,
       "duration: 120\n"},
      {"firstyear 1950", [](const Sim& s) { return s.opt.firstyear; }, 1950,
       "starting month is January of 1950\n"},
      {"write_output 1", [](const Sim& s) { return s.opt.write_output; }, 1,
       "write pop/mar/xtra after current segment 1\n"},
      {"take_census 5", [](const Sim& s) { return s.opt.take_census; }, 5, "take census 5\n"},
      {"read_xtra 1", [](const Sim& s) { return s.opt.read_xtra_file; }, 1, "read_xtra: 1\n"},
      {"size_of_xtra 3", [](const Sim& s) { return s.opt.size_of_extra; }, 3, "size_of_xtra: 3\n"},
      {"sex_ratio 0.52", [](const Sim& s) { return s.opt.prop_males; }, 0.52,
       "prop males 0.520000\n"},
      {"proportion_male 0.6", [](const Sim& s) { return s.opt.prop_males; }, 0.6,
       "prop males 0.600000\n"},
      {"bint 9.5", [](const Sim& s) { return s.opt.bint; }, 9, "birth interval 9.5\n\n"},
      {"hetfert 0", [](const Sim& s) { return s.opt.hetfert; }, 0, "no heterogeneous fertility\n"},
      {"hetfert 2", [](const Sim& s) { return s.opt.hetfert; }, 2,
       "heterogeneous fertility supported\n"},
      {"hettrans 1", [](const Sim& s) { return s.opt.hettrans; }, 1,
       "heterogeneous transitions supported\n"},
      {"hettrans 0", [](const Sim& s) { return s.opt.hettrans; }, 0,
       "no heterogeneous transition rates\n"},
      {"hhmigration 1", [](const Sim& s) { return s.opt.hhmigration; }, 1,
       "household migration supported\n"},
      {"hhmigration 0", [](const Sim& s) { return s.opt.hhmigration; }, 0,
       "no household migration\n"},
      {"alpha 1", [](const Sim& s) { return s.opt.alpha; }, 1, "alpha 1.000000\n\n"},
      {"alpha 0", [](const Sim& s) { return s.opt.alpha; }, 0, "alpha 0.000000\n\n"},
      {"betaT 0.5", [](const Sim& s) { return s.opt.betaT; }, 0.5, "betaT 0.500000\n\n"},
      {"random_father 1", [](const Sim& s) { return s.opt.random_father; }, 1,
       "find random fathers 1\n"},
      {"random_father_min_age 18", [](const Sim& s) { return s.opt.random_father_min_age; }, 18,
       "min age of random fathers(yrs) 18\n"},
      {"endogamy 0.25", [](const Sim& s) { return s.opt.endogamy; }, 0.25, "endogamy 0.250000\n\n"},
      {"marriage_queues 1", [](const Sim& s) { return s.opt.marriage_queues; }, 1,
       "marriage_queues : 1\n\n"},
      {"marriage_queues 2", [](const Sim& s) { return s.opt.marriage_queues; }, 2,
       "marriage_queues : 2\n\n"},
      {"marriage_eval distribution", [](const Sim& s) { return s.opt.marriage_eval; }, 2,
       "marriage_eval : 2\n\n"},
      {"marriage_eval preference", [](const Sim& s) { return s.opt.marriage_eval; }, 1,
       "marriage_eval : 1\n\n"},
      {"marriage_sample_size 0", [](const Sim& s) { return s.opt.marriage_sample_size; }, 0,
       "marriage_sample_size : 0\n\n"},
      {"marriage_after_childbirth 1",
       [](const Sim& s) { return s.opt.option_marriage_after_childbirth; }, 1,
       "k_marriage_after_childbirth : 1\n\n"},
      {"marriage_peak_age 30.5", [](const Sim& s) { return s.opt.marriage_peak_age; }, 30.5, ""},
      {"marriage_slope_ratio 1.5", [](const Sim& s) { return s.opt.marriage_slope_ratio; }, 1.5,
       ""},
      {"marriage_agedif_max 100", [](const Sim& s) { return s.opt.marriage_agedif_max; }, 100, ""},
      {"marriage_agedif_min -60", [](const Sim& s) { return s.opt.marriage_agedif_min; }, -60, ""},
      {"agedif_marriage_mean 3 -200", [](const Sim& s) { return s.opt.agedif_marriage_mean[3]; },
       -200, "agedif_mariage_mean (group 3)  : -200.000000\n\n"},
      {"agedif_marriage_sd 0 4.5", [](const Sim& s) { return s.opt.agedif_marriage_sd[0]; }, 4.5,
       "agedif_mariage_sd (group 0) : 4.500000\n\n"},
      {"parameter5 2.5", [](const Sim& s) { return s.opt.parameter[5]; }, 2.5,
       "parameter5 : 2.500000\n\n"},
      {"parameter10 -1", [](const Sim& s) { return s.opt.parameter[10]; }, -1,
       "parameter10 : -1.000000\n\n"},
      {"child_inherits_group from_father", [](const Sim& s) { return s.opt.child_inherits_group; },
       -11, "On birth, children inherit group using rule from_father\n"},
      {"child_inherits_group from_opposite_sex_parent",
       [](const Sim& s) { return s.opt.child_inherits_group; }, -13, ""},
      {"child_inherits_group 7", [](const Sim& s) { return s.opt.child_inherits_group; }, 7,
       "On birth, children inherit group using rule 7\n"},
      {"child_inherits_group 7", [](const Sim& s) { return s.rates.numgroups; }, 7, ""},
      {"end", [](const Sim& s) { return s.opt.duration_of_segment; }, 0, "Last segment...\n"},
      {"duration 5\nduration 6", [](const Sim& s) { return s.opt.duration_of_segment; }, 6, ""},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    ASSERT_EQ(load_text("title\n" + c.lines + "\n"), 0) << c.lines;
    EXPECT_DOUBLE_EQ(c.value(s()), c.expected) << c.lines;
    std::string text = log();
    EXPECT_NE(text.find(c.echo), std::string::npos) << c.lines << "\n" << text;
    // A return of 0 is not enough, because a line can be reported as l_error and still be
    // accepted, as with b_x before a_x in LeeCarterEdgeCases.
    EXPECT_EQ(text.find("l_error"), std::string::npos) << c.lines;
  }
}

// These errors take a different path from the -1 of BadArgumentsRejectTheLine: the run stops, and
// stop_message returns the text it stopped with. The comparison is exact, including newlines.
TEST_F(Directives, RangeErrorsStopTheRun) {
  const std::string inherit =
      "\nERROR: argument not implemented for child_inherits_group try\n           from_mother \n "
      "          from_father                                           \n        "
      "from_same_sex_parent\n           from_opposite_sex_parent or group\n";
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"alpha 1.01", "ERROR:alpha out of bounds 0<=alpha<=1\n"},
      {"alpha -0.5", "ERROR:alpha out of bounds 0<=alpha<=1\n"},
      {"marriage_queues 0", "marriage_queues out of range\n"},
      {"marriage_queues 3", "marriage_queues out of range\n"},
      {"marriage_sample_size -1", "marriage_sample_size out of range\n"},
      {"marriage_eval Preference", "ERROR:marriage_eval parameter makes no sense\n"},
      {"agedif_marriage_mean 3 200.5", "agedif_marriage_mean gr out of bounds\n"},
      {"agedif_marriage_mean 3 1 2",
       "agedif_marriage_mean : malformed wrong number of parameters\n"},
      {"agedif_marriage_sd 1 -0.1", "agedif_marriage_sd less than 0"},
      {"agedif_marriage_sd 1", "agedif_marriage_sd : malformed wrong number of parameters\n"},
      {"child_inherits_group 0", inherit},
      {"child_inherits_group 60", inherit},
      {"child_inherits_group mother", inherit},
      {"birth 1 F married", "\n\nmalformed birth specifier in sup.txt at line 1\n\n"},
      {"birth 1 F married 0 0", "\n\nmalformed birth specifier in sup.txt at line 1\n\n"},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(stop_message([&] { load_text("title\n" + c.line + "\n"); }), c.message) << c.line;
  }
}

TEST_F(Directives, ExecuteCommandIsBoundedByItsBuffer) {
  // A line of the file cannot hold a command this long, so the line is handed
  // to the interpreter directly: 1023 characters and the terminator still fit.
  l_context ctx{"direct", 5};
  // "true " and 1017 letters make 1022 characters. The message below reports 1025 bytes for one
  // letter more, so two bytes beyond these are counted, the terminator among them: 1022 + 2 = 1024
  // just fits, and 1023 + 2 = 1025 does not.
  std::string fits = "execute true " + std::string(1017, 'x') + "\n";
  EXPECT_EQ(l_process_line(s(), fits.data(), ctx, nullptr), 0);
  std::string too_long = "execute true " + std::string(1018, 'x') + "\n";
  EXPECT_EQ(stop_message([&] { l_process_line(s(), too_long.data(), ctx, nullptr); }),
            "execute command is too long (1025 bytes, max 1024)");
}

TEST_F(Directives, BadArgumentsRejectTheLine) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Words the reader knows but that are of the wrong kind get a specific message (married as a
  // sex), while unknown words such as X or wed give a plain syntax error. Group limits depend on
  // the directive: the age difference ones also take group 0. The lc_epsilon index counts years,
  // and 200 years of 12 months match the 2400 indices of fix_epsilon. Fixed and random epsilon
  // exclude each other in either order.
  const Case cases[] = {
      {"duration", "too few words for duration"},
      {"factor death 1 M", "too few words for factor"},
      {"factor birth 1", "too few words for factor"},
      {"duration_specific death 1 M", "too few words for duration_specific"},
      {"duration_specific transit 1 M single", "too few words for duration_specific"},
      {"factor transit 1 M single 2", "factor: transit rates take no factor"},
      {"factor dying 1 M single 2", "Syntax error"},
      {"factor death 60 M single 2", "group out of range (1 to 59) in factor: 60"},
      {"factor death 0 M single 2", "group out of range (1 to 59) in factor: 0"},
      {"factor birth 1 wed 2", "Syntax error"},
      {"factor death 1 married single 2", "not a sex in factor: married"},
      {"duration_specific transit 1 M single 60", "destination group out of range"},
      {"duration_specific transit 1 M single 0", "destination group out of range"},
      {"agedif_marriage_mean 60 2", "group out of range (0 to 59) in agedif_marriage_mean: 60"},
      {"agedif_marriage_sd -1 2", "group out of range (0 to 59) in agedif_marriage_sd: -1"},
      {"lc_init 0 M", "group out of range (1 to 59) in lc_init: 0"},
      {"lc_init 1 X", "Syntax error"},
      {"lc_init 1 cohabiting", "not a sex in lc_init: cohabiting"},
      {"lc_k_val 1 M", "too few words for lc_k_val"},
      {"lc_ax 2 M", "uninitialized lc rate set"},
      {"lc_bx 2 F", "uninitialized lc rate set"},
      {"lc_k_val 2 M 1", "uninitialized lc rate set"},
      {"lc_k_mean 2 M 1", "uninitialized lc rate set"},
      {"lc_k_std_dev 2 M 1", "uninitialized lc rate set"},
      {"lc_k_start_list 2 M", "uninitialized lc rate set"},
      {"lc_init 2 M\nlc_k_start_list 2 M", "need lc start year"},
      {"lc_epsilon 1 M 200", "lc_epsilon year index out of range (0 to 199): 200"},
      {"lc_epsilon 1 M -1", "lc_epsilon year index out of range (0 to 199): -1"},
      {"fix_epsilon 60 1", "group out of range (1 to 59) in fix_epsilon: 60"},
      {"fix_epsilon 1 2400", "fix_epsilon index out of range (0 to 2399): 2400"},
      {"fix_epsilon 1 -3", "fix_epsilon index out of range (0 to 2399): -3"},
      {"random_epsilon 1\nfix_epsilon 1 3", "fixed and random epsilon cannot be set"},
      {"fix_epsilon 1 3\nrandom_epsilon 1", "fixed and random epsilon cannot be set"},
      // A word where a number belongs would silently count as 0.
      {"segments x", "not a number in segments: x"},
      {"take_census 5\ntake_census x", "not a number in take_census: x"},
      {"duration twelve", "not a number in duration: twelve"},
      {"duration -1", "negative duration: -1"},
      {"bint nine", "not a number in bint: nine"},
      {"hetfert yes", "not a number in hetfert: yes"},
      {"proportion_male 0.6\nproportion_male none", "not a number in proportion_male: none"},
      {"parameter3 pi", "not a number in parameter3: pi"},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.line + "\n"), -1) << c.line;
    std::string text = log();
    EXPECT_NE(text.find("l_error - file: sup.txt line:"), std::string::npos) << c.line;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.line << "\n" << text;
  }
}

// Slots are addressed by group, event, sex and marital status. The words map to numbers: marriage
// 1, divorce 2 and death 3; M 0 and F 1; single 1, widowed 3 and married 4. Birth factors have no
// sex or event and use one row of kMstatus entries per group, so group 2 married is 2 * kMstatus +
// 4.
TEST_F(Directives, FactorsAddressTheirSlots) {
  ASSERT_EQ(load_text("title\n"
                      "factor birth 2 married 1.5\n"
                      "factor death 3 F widowed 0.5\n"
                      "factor divorce 4 M married x\n"
                      "factor marriage 5 M single 2\n"),
            0);
  const RateStore& st = s().rates;
  EXPECT_EQ(st.birth_rate_factors[2 * kMstatus + 4], 1.5);
  EXPECT_EQ(st.rate_factors[rate_index(3, 3, 1, 3)], 0.5);
  EXPECT_EQ(st.rate_factors[rate_index(4, 2, 0, 4)], 1.0);  // not a number: unchanged
  EXPECT_EQ(st.rate_factors[rate_index(5, 1, 0, 1)], 2.0);
  EXPECT_EQ(s().reader.group, 5);
  std::string text = log();
  EXPECT_NE(text.find("birth rate factor: gp 2 mstatus married : 1.500000\n\n"), std::string::npos);
  EXPECT_NE(text.find("factor for death group 3 sex F mstatus widowed : 0.500000\n\n"),
            std::string::npos);
}

TEST_F(Directives, DurationSpecificFlags) {
  ASSERT_EQ(load_text("title\n"
                      "duration_specific divorce 2 F married\n"
                      "duration_specific transit 3 M single 7\n"),
            0);
  const RateStore& st = s().rates;
  EXPECT_EQ(st.duration_specific[rate_index(2, 2, 1, 4)], 1);
  // A transit event is numbered 3 plus its destination group, so transit to group 7 is event 10,
  // after marriage, divorce and death.
  EXPECT_EQ(st.duration_specific[rate_index(3, 10, 0, 1)], 1);
  // Flags are 0 or 1, so a sum of 2 over the whole array shows that no slot besides the two above
  // was set.
  int set = 0;
  for (int32_t flag : st.duration_specific) set += flag;
  EXPECT_EQ(set, 2);
  std::string text = log();
  EXPECT_NE(text.find("group 2 female married divorce  is  durartion specific\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("group 3 male single transit7  is  durartion specific\n\n"),
            std::string::npos);
}

TEST_F(Directives, FileNames) {
  // The quotes keep "in put" together as one word, blank included, and they are not part of the
  // stored name.
  ASSERT_EQ(load_text("title\ninput_file \"in put\"\noutput_file out\n"), 0);
  const RunFiles& f = s().files;
  // One input_file line sets four names and one output_file line sets seven, each to the bare word
  // with nothing appended at this stage.
  for (const std::string* name :
       {&f.pop_file_name, &f.mar_file_name, &f.xtra_file_name, &f.otx_file_name}) {
    EXPECT_EQ(*name, "in put");
  }
  for (const std::string* name :
       {&f.pop_out_name, &f.mar_out_name, &f.xtra_out_name, &f.pyr_file_name, &f.stat_file_name,
        &f.prefix_out_name, &f.otx_out_name}) {
    EXPECT_EQ(*name, "out");
  }
  EXPECT_NE(log().find("loading population file: |in put\n"), std::string::npos);
}

TEST_F(Directives, ExecuteRunsTheWordsThroughTheShell) {
  // The words are joined again with blanks and without their quotes, so the shell sees echo hi
  // there and the redirection as one command. execute false checks that a command ending with a
  // non-zero status neither rejects the file nor logs a failure.
  ASSERT_EQ(load_text("title\nexecute \"echo hi\" there > out.txt\nexecute false\n"), 0);
  EXPECT_EQ(read_file("out.txt"), "hi there\n");
  std::string text = log();
  EXPECT_NE(text.find("process line, command: echo hi there > out.txt  | - fprintf \n"),
            std::string::npos);
  EXPECT_EQ(text.find("Failed to execute"), std::string::npos);
}

// The fixture fills group 1 for both sexes: the male set takes its k_t from a dated list, the
// female set from a value, a mean and a standard deviation.
TEST_F(Directives, LeeCarterLines) {
  copy_fixture("lee_carter.sup");
  ASSERT_EQ(load(s(), "lee_carter.sup"), 0);
  const RateStore& st = s().rates;
  const LeeCarterState& lc = s().lc;

  const lc_record* male = st.lc_rate_set[gs_index(1, 0)];
  ASSERT_NE(male, nullptr);
  EXPECT_EQ(male->have_ax, 1);
  EXPECT_EQ(male->have_bx, 1);
  EXPECT_EQ(male->have_start_year, 1);
  EXPECT_EQ(male->start_year, 2000);
  EXPECT_EQ(lc.kt_start_year, 2000);
  ASSERT_NE(male->blocks, nullptr);
  ASSERT_NE(male->blocks->next, nullptr);
  // Ages are kept in months: 600 is 50 years and 2400 is 200 years, the end of the age range.
  EXPECT_EQ(male->blocks->upper_age, 600);
  EXPECT_EQ(male->blocks->lambda, -4.5);
  EXPECT_EQ(male->blocks->mu, 0.1);
  EXPECT_EQ(male->blocks->next->upper_age, 2400);
  EXPECT_EQ(male->blocks->next->mu, 0.2);

  // 1999 lies before the start year; 2000 is the first listed value.
  EXPECT_EQ(lc.last_kt_index[gs_index(1, 0)], 1);
  EXPECT_EQ(lc.read_kt_vals[lc_month_index(1, 0, 0)], 4.0);
  EXPECT_EQ(lc.read_kt_vals[lc_month_index(1, 0, 1)], 3.5);
  EXPECT_EQ(s().reader.reading_kt_values, 0);

  const lc_record* female = st.lc_rate_set[gs_index(1, 1)];
  ASSERT_NE(female, nullptr);
  EXPECT_EQ(female->have_start_year, 0);
  EXPECT_EQ(female->k_val, -1.5);
  EXPECT_EQ(female->k_mean, -0.25);
  EXPECT_EQ(female->k_sd, 0.5);
  EXPECT_EQ(female->start_year, -1);
  EXPECT_EQ(female->have_k_val + female->have_k_mean + female->have_k_sd, 3);
  EXPECT_EQ(lc.current_kt_index[gs_index(1, 1)], 1);

  // Year index 2 covers months 2 * 12 = 24 up to 24 + 11 = 35, and max_e_index is the last of
  // these months.
  EXPECT_EQ(lc.e_index, 2);
  EXPECT_EQ(lc.max_e_index, 35);
  const age_table* eps = st.lc_epsilon[lc_month_index(1, 0, 24)];
  ASSERT_NE(eps, nullptr);
  // The twelve months point to one shared table, not to copies, so a change through one month
  // shows in the others. The neighbours 23 and 36 stay null, which fixes both ends of the range.
  for (int m = 24; m < 36; ++m) EXPECT_EQ(st.lc_epsilon[lc_month_index(1, 0, m)], eps);
  EXPECT_EQ(st.lc_epsilon[lc_month_index(1, 0, 23)], nullptr);
  EXPECT_EQ(st.lc_epsilon[lc_month_index(1, 0, 36)], nullptr);
  EXPECT_EQ(eps->prob, -0.01);
  ASSERT_NE(eps->next, nullptr);
  EXPECT_EQ(eps->next->upper_age, 2400);
  EXPECT_EQ(st.numgroups, 1);

  std::string text = log();
  EXPECT_NE(text.find("start year for 1 M 2000\n"), std::string::npos);
  EXPECT_NE(text.find("Finished reading kt values\n"), std::string::npos);
  EXPECT_EQ(text.find("negative probability"), std::string::npos);
}

TEST_F(Directives, LeeCarterEdgeCases) {
  // A second lc_init changes nothing; b_x without a_x is reported but accepted
  // and the lines after it are refused.
  EXPECT_EQ(load_text("title\nlc_init 1 M 1990\nlc_init 1 M 2010\nlc_bx 1 M\n"), 0);
  EXPECT_EQ(s().lc.kt_start_year, 1990);
  std::string text = log();
  EXPECT_NE(text.find("l c rates  for 1 M previously initialized\n"), std::string::npos);
  EXPECT_NE(text.find("l_error - file: sup.txt line:3 : bx without preceding ax"),
            std::string::npos);

  sim_ = make_sim();
  EXPECT_EQ(load_text("title\nlc_init 1 M\nlc_bx 1 M\n200 0 0.1\n"), -1);
  EXPECT_NE(log().find("line:3 : Not a valid rate line"), std::string::npos);

  // a_x lines that stop short of the oldest age are refused at the next keyword.
  sim_ = make_sim();
  // 50 years are 600 months, short of 2400. The gap is found when done arrives, so the message
  // names that line: the fifth in the file, 4 in the log.
  EXPECT_EQ(load_text("title\nlc_init 1 M\nlc_ax 1 M\n50 0 -3\ndone\n"), -1);
  EXPECT_NE(log().find("line:4 : Lee-Carter a_x lines end at upper age 600, before 2400 months"),
            std::string::npos);

  sim_ = make_sim();
  // Here a_x is complete at 200 years, but the file ends before any b_x number line, so the end of
  // input has to run the same completeness check and reports upper age 0.
  EXPECT_EQ(load_text("title\nlc_init 1 M\nlc_ax 1 M\n200 0 -3\nlc_bx 1 M\n"), -1);
  EXPECT_NE(log().find("Lee-Carter b_x lines end at upper age 0"), std::string::npos);
}

TEST_F(Directives, KtValuesFollowTheLastNamedGroup) {
  // lc_k_val names group 2 F in the middle of the list, and that moves the target of the dated
  // values after it. Group 1 M keeps one value, last index 0, while 2 F gets 2001 and 2002 at
  // indices 0 and 1, even though its lc_init gave no start year.
  ASSERT_EQ(load_text("title\n"
                      "lc_init 1 M 2000\nlc_init 2 F\n"
                      "lc_k_start_list 1 M\n"
                      "2000 1.0\n"
                      "lc_k_val 2 F 7\n"
                      "2001 2.0\n"
                      "2002 3.0\n"
                      "done\n"),
            0);
  const LeeCarterState& lc = s().lc;
  EXPECT_EQ(lc.last_kt_index[gs_index(1, 0)], 0);
  EXPECT_EQ(lc.last_kt_index[gs_index(2, 1)], 1);
  EXPECT_EQ(lc.read_kt_vals[lc_month_index(2, 1, 0)], 2.0);
  EXPECT_EQ(lc.read_kt_vals[lc_month_index(2, 1, 1)], 3.0);
}

TEST_F(Directives, AtMost2400KtValues) {
  // Starting in year 0 makes the value for year i land at index i, so years 0 to 2399 fill the
  // array and the last index is 2399.
  std::string text = "title\nlc_init 1 M 0\nlc_k_start_list 1 M\n";
  for (int i = 0; i < MAXUMONTHS; ++i) text += std::to_string(i) + " 0.5\n";
  ASSERT_EQ(load_text(text), 0);
  EXPECT_EQ(s().lc.last_kt_index[gs_index(1, 0)], MAXUMONTHS - 1);

  sim_ = make_sim();
  // One more line would need index 2400, past the end, and must be refused instead of written.
  EXPECT_EQ(load_text(text + "2400 0.5\n"), -1);
  EXPECT_NE(log().find("too many k_t values for group 1 sex 0 (index 2400, at most 2400 values)"),
            std::string::npos);
}

}  // namespace
}  // namespace tamrel::testing

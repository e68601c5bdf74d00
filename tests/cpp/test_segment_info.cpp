/*
 * Checks the text that print_segment_info writes for a segment, once as a whole for default
 * options and then in stretches for changed options. A prepared run state is altered by the case,
 * printed to a file in a temporary directory and read back as a string, so tabs, blanks and line
 * ends are compared as well as words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "reports/segment_info.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::TempDir;

// Naming the files does not make them count as read: with these names alone the summary still says
// that no marriage, transition or extra file was read. That depends on mar_file_opened,
// otx_file_opened and read_xtra_file, which are left alone here for the cases to switch on.
std::unique_ptr<Sim> segment_sim() {
  auto s = make_sim();
  s->current_segment = 1;
  s->opt.num_segments = 2;
  s->opt.duration_of_segment = 120;
  s->files.pop_file_name = "init.opop";
  s->files.mar_file_name = "init.omar";
  s->files.otx_file_name = "init.otx";
  s->files.xtra_file_name = "init.opox";
  return s;
}

// Writes under a relative name, so the caller keeps a TempDir alive. The inner braces end the life
// of f before the read, since text still buffered in an open stream would be missing from the
// file.
std::string summary_of(Sim& s) {
  {
    FilePtr f = open_file("summary.txt", "w");
    print_segment_info(s, f.get());
  }
  return read_file("summary.txt");
}

TEST(SegmentInfo, DefaultOptions) {
  TempDir dir;
  auto s = segment_sim();
  EXPECT_EQ(summary_of(*s),
            "\n\n - - - - - - - - - - - - - - - - - - - - - -  - - - - - \n\n"
            "Segment NO:\t1 of 2 set to run with following macro options\n"
            "Duration: 120\n"
            "Marriage sample size: 1000\n"
            "\n-- I/O options --\n"
            "Input pop file name\tinit.opop\n"
            "No marriage file read\n"
            "Transition history file NOT read\n"
            "Xtra variables NOT read\n"
            "\n-- Fertility options --\n"
            "Sex Ratio(prop male births):\t 0.511200\n"
            "Minimum Birth Interval:\t9.000000 months\n"
            "Fertility Multipler inheritance specified:no\n"
            "Birth rate factors specified:no\n"
            "Birth Targets Specified:no\n"
            "Random_father disabled\n"
            "\n-- Nuptiality Options --\n"
            "marriage_queues==2\n"
            "Endogamy/Exogamy: random\n"
            "marriages evaluated by 'preference' over age diff\n"
            "marriage_peak_age 36.000000\n"
            "marriage_slope_ratio 2.000000\n"
            "marriage_agedif_max 120\n"
            "marriage_agedif_min -120\n"
            "\n-- Migration Options --\n"
            "Transition rate targets set:no\n"
            "child group identity :  inherited from MOTHER\n"
            "\n  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||  ||\n\n");
}

// Many stretches run on into the following line, which pins down where line ends fall. Fertility
// inheritance is reported when either parameter leaves its default: betaT 0.5 alone prints alpha
// 0.000000, and alpha 0.25 alone prints betaT 1.000000. A transit target of 0 counts as set, so
// zero is not the mark of a missing target in this summary.
TEST(SegmentInfo, OptionDependentLines) {
  struct Case {
    const char* what;
    std::function<void(Sim&)> set;
    std::string expected;  // a stretch of the summary, across line ends
    std::string absent = "";
  } cases[] = {
      {"initial marriage file", [](Sim& s) { s.files.mar_file_opened = true; },
       "Input pop file name\tinit.opop\nInput mar file name\tinit.omar\nTransition"},
      {"transition history runs into the next line", [](Sim& s) { s.files.otx_file_opened = true; },
       "Transition history file:init.otxXtra variables NOT read\n"},
      {"extra variables leave a blank", [](Sim& s) { s.opt.read_xtra_file = 1; },
       "Xtra variables read from:init.opox\n \n-- Fertility options --\n"},
      {"random father age has no line end",
       [](Sim& s) {
         s.opt.random_father = 1;
         // The line end after 17 is the one that opens the Nuptiality heading, so the blank line
         // that stands before that heading by default is gone.
         s.opt.random_father_min_age = 17;
       },
       "Random_father enabled\nmin age random father:17\n-- Nuptiality Options --\n"},
      {"inheritance with betaT only", [](Sim& s) { s.opt.betaT = 0.5; },
       "specified:Fert Mult inheritance: alpha=0.000000 betaT=0.500000\nBirth rate"},
      {"inheritance with alpha only", [](Sim& s) { s.opt.alpha = 0.25; },
       "alpha=0.250000 betaT=1.000000\n"},
      {"endogamy 1", [](Sim& s) { s.opt.endogamy = 1.0; }, "Endogamy/Exogamy: ENdogamy\n"},
      {"endogamy -1", [](Sim& s) { s.opt.endogamy = -1.0; }, "Endogamy/Exogamy: EXogamy\n"},
      {"endogamy 0.25", [](Sim& s) { s.opt.endogamy = 0.25; },
       "Endogamy/Exogamy: 0.250000 of endogamous suitors accepted\n"},
      {"endogamy -0.5", [](Sim& s) { s.opt.endogamy = -0.5; },
       "Endogamy/Exogamy: endgamy paremter -0.500000 ..  0.500000 of EXogamous suitors accepted\n"},
      {"endogamy not a number", [](Sim& s) { s.opt.endogamy = std::nan(""); },
       "Endogamy/Exogamy: endgamy paremter   nan ..   -nan of EXogamous suitors accepted\n"},
      {"father's group", [](Sim& s) { s.opt.child_inherits_group = -11; },
       "child group identity :  inherited from FATHER\n"},
      {"same-sex parent's group", [](Sim& s) { s.opt.child_inherits_group = -12; },
       " inherited from SAME SEX PARENT\n"},
      {"opposite-sex parent's group", [](Sim& s) { s.opt.child_inherits_group = -13; },
       " inherited from OPPOSITE SEX PARENT\n"},
      {"fixed group", [](Sim& s) { s.opt.child_inherits_group = 3; },
       "child group identity :  always 3\n"},
      {"distribution scoring",
       [](Sim& s) {
         // Mode 2 prints one line for each group from 1 to numgroups in place of the preference
         // line and its peak, slope and age limits. Slot 0 of the two arrays is not reported.
         s.opt.marriage_eval = 2;
         s.rates.numgroups = 2;
         s.opt.agedif_marriage_mean[1] = 2.5f;
         s.opt.agedif_marriage_sd[1] = 3.0f;
         s.opt.agedif_marriage_mean[2] = 0.1f;  // widened from single precision
         s.opt.agedif_marriage_sd[2] = 4.0f;
       },
       "Endogamy/Exogamy: random\nmarriages evaluated by 'distribution' of age diff\n"
       "mean/sd of agediff for females of group:1 : 2.500000/3.000000\n"
       "mean/sd of agediff for females of group:2 : 0.100000/4.000000\n"
       "\n-- Migration Options --\n",
       "preference"},
      {"neither scoring mode", [](Sim& s) { s.opt.marriage_eval = 3; },
       "Endogamy/Exogamy: random\n\n-- Migration Options --\n"},
      {"a birth factor of a group in use",
       [](Sim& s) {
         s.rates.numgroups = 2;
         // Factors lie in rows of kMstatus entries, one row per group, so this is entry 5 in the
         // row of group 2, the last group in use.
         s.rates.birth_rate_factors[2 * kMstatus + 5] = 1.5;
       },
       "Birth rate factors specified:yes\n"},
      {"a birth factor past numgroups does not count",
       [](Sim& s) {
         s.rates.numgroups = 2;
         // Row 3 lies beyond numgroups = 2, where the search for a changed factor has ended.
         s.rates.birth_rate_factors[3 * kMstatus + 0] = 1.5;
       },
       "Birth rate factors specified:no\n"},
      {"a NaN birth factor counts",
       [](Sim& s) {
         s.rates.numgroups = 1;
         // NaN compares unequal to every number, so a test for a factor that differs from the
         // neutral one takes it as given, where a test with < or > would pass over it.
         s.rates.birth_rate_factors[1 * kMstatus + 4] = std::nan("");
       },
       "Birth rate factors specified:yes\n"},
      {"a birth target in the last group", [](Sim& s) { s.rates.birth_target[59] = 100; },
       "Birth Targets Specified:yes\n"},
      {"a transit target of zero", [](Sim& s) { s.rates.transit_target[pair_index(2, 3)] = 0; },
       "Transition rate targets set:yes\n"},
      {"row 0 of the transit targets is not looked at",
       [](Sim& s) { s.rates.transit_target[pair_index(0, 3)] = 5; },
       "Transition rate targets set:no\n"},
      {"segment counters",
       [](Sim& s) {
         s.current_segment = 3;
         s.opt.num_segments = 4;
         s.opt.marriage_sample_size = 0;
         s.opt.marriage_queues = 1;
       },
       "Segment NO:\t3 of 4 set to run with following macro options\nDuration: 120\n"
       "Marriage sample size: 0\n"},
  };
  // State and directory are made anew for each case, so an option set by one cannot show up in the
  // summary of the next.
  for (const Case& c : cases) {
    TempDir dir;
    auto s = segment_sim();
    c.set(*s);
    const std::string text = summary_of(*s);
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
    // Searching for an empty string succeeds at position 0, so without this guard each case that
    // rules nothing out would fail.
    if (!c.absent.empty()) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what;
    }
    // Every summary closes with the same rule.
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << c.what;
  }
}

}  // namespace
}  // namespace tamrel

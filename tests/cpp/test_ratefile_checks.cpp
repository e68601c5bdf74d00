// Reader checks that decide whether a run goes on: numbers written in
// decimal only, comments of any length, and rejections in included files.
#include <cmath>
#include <string>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

using Checks = ReaderTest;

TEST_F(Checks, NumbersMustBeDecimal) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"proportion_male nan", "not a number in proportion_male: nan"},
      {"segments nan", "not a number in segments: nan"},
      {"duration inf", "not a number in duration: inf"},
      {"duration -inf", "not a number in duration: -inf"},
      {"bint 0x10", "not a number in bint: 0x10"},
      {"alpha 0x1p-2", "not a number in alpha: 0x1p-2"},
      {"parameter3 NAN", "not a number in parameter3: NAN"},
      {"death 1 M single\n100 0 nan", "Not a valid rate line"},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.line + "\n"), -1) << c.line;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.line;
    EXPECT_DOUBLE_EQ(s().opt.prop_males, 0.5112) << c.line;
    EXPECT_FALSE(std::isnan(s().opt.alpha)) << c.line;
  }
}

// Values read by a formatted scan keep their previous value when the word is
// not a number; "nan" and "inf" are no numbers there either.
TEST_F(Checks, ScannedValuesIgnoreNanAndInfinity) {
  EXPECT_EQ(load_text("title\nfactor birth 1 married nan\nfactor death 1 M single infinity\n"
                      "agedif_marriage_mean 1 nan\nagedif_marriage_sd 0 0x8\n"),
            0);
  EXPECT_EQ(s().rates.birth_rate_factors[1 * kMstatus + 4], 1.0);
  EXPECT_EQ(s().rates.rate_factors[rate_index(1, 3, 0, 1)], 1.0);
  EXPECT_EQ(s().opt.agedif_marriage_mean[1], -199.0f);
  EXPECT_EQ(s().opt.agedif_marriage_sd[0], 3.0f);
}

TEST_F(Checks, DecimalNumbersInAllTheirFormsAreTaken) {
  EXPECT_EQ(load_text("title\nproportion_male .5e0\nalpha 1E-2\nparameter2 -2.5e+1\n"
                      "segments +3\nduration 12.\n"),
            0);
  EXPECT_DOUBLE_EQ(s().opt.prop_males, 0.5);
  EXPECT_DOUBLE_EQ(s().opt.alpha, 0.01);
  EXPECT_DOUBLE_EQ(s().opt.parameter[2], -25.0);
  EXPECT_EQ(s().opt.num_segments, 3);
  EXPECT_EQ(s().opt.duration_of_segment, 12);
}

TEST_F(Checks, NegativeSegmentsAreRejectedAsSuch) {
  EXPECT_EQ(load_text("title\nsegments -3\n"), -1);
  EXPECT_EQ(s().reader.last_error, "sup.txt line 2: negative number of segments: -3");
}

// A comment longer than a line buffer stays one comment, so the lines after
// it keep their physical numbers (minus one).
TEST_F(Checks, LongCommentsAreOneLine) {
  const std::string filler(3 * kLineChars, 'x');
  struct Case {
    std::string comment;
  };
  const Case cases[] = {
      {"*" + filler},
      {"   * " + filler + " duration 5"},
      {"# " + filler + " bogus"},
      {"bint 7 # " + filler + " bogus"},
      {"bint 7 \"quoted # not a comment\" # " + filler},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.comment + "\nduration 9\nbogus\n"), -1) << c.comment;
    EXPECT_EQ(s().opt.duration_of_segment, 9);
    EXPECT_EQ(s().reader.last_error, "sup.txt line 4: Syntax error") << c.comment.substr(0, 40);
  }
  sim_ = make_sim();
  EXPECT_EQ(load_text("title\n" + cases[3].comment + "\r\nduration 9\n"), 0);
  EXPECT_EQ(s().opt.bint, 7);
  EXPECT_EQ(s().opt.duration_of_segment, 9);
}

TEST_F(Checks, RejectedLineInAnIncludedFileRejectsTheInclude) {
  struct Case {
    std::string included;
    std::string error;
  };
  const Case cases[] = {
      {"title\nbogus 1\n", "inc.txt line 2: Syntax error"},
      {"title\nduration 3\nrun\n", "inc.txt line 3: run is not allowed in an included file"},
      {"title\nproportion_male nan\n", "inc.txt line 2: not a number in proportion_male: nan"},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    write_file("inc.txt", c.included);
    EXPECT_EQ(load_text("title\ninclude inc.txt\nbint 13\n"), -1) << c.error;
    EXPECT_EQ(s().reader.last_error, c.error);
    EXPECT_EQ(s().opt.bint, 9.0);  // nothing after the include is read
    EXPECT_EQ(s().reader.include_depth, 0);
  }
}

TEST_F(Checks, OutputFileOnlyInTheFirstPortion) {
  EXPECT_EQ(load_text("title\noutput_file first\nrun\noutput_file second\n"), 1);
  EXPECT_EQ(s().files.pop_out_name, "first");
  s().files.output_names_fixed = true;  // as the driver does after the first portion
  EXPECT_EQ(load(s(), "sup.txt"), -1);
  EXPECT_EQ(s().files.pop_out_name, "first");
  EXPECT_NE(s().reader.last_error.find("sup.txt line 4: output_file after the first portion"),
            std::string::npos)
      << s().reader.last_error;
}

}  // namespace
}  // namespace tamrel::testing

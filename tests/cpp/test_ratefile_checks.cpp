// Reader checks that decide whether a run goes on: numbers written in
// decimal only, comments of any length, and rejections in included files.
#include <algorithm>
#include <cmath>
#include <string>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

using Checks = ReaderTest;

// Lines of a file after its title, and the message of their rejection.
struct LineCase {
  std::string line;
  std::string message;
};

// The C library's number parsing accepts nan, inf and hexadecimal forms such as 0x1p-2, which is
// 0.25, so a reader that relied on it alone would take these words as values. The test expects the
// word to be refused and quoted back.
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

// Every field of a number line is a number as a whole: a decimal comma or
// trailing letters would otherwise be read up to them ("0,01" as 0).
TEST_F(Checks, NumberLinesWhoseFieldsAreNotNumbersAreRejected) {
  // The cases cover whole-number fields and the rate or value field, for death, birth and kt
  // lines. A field that merely starts like a number (1x or 0,5) is refused as a whole, while a
  // well-formed one too large for its type (1e400, 99999999999) gets the out of range text
  // instead.
  const LineCase cases[] = {
      {"death 1 M single\n100 0 0,01", "Not a valid rate line: 0,01 is not a number"},
      {"death 1 M single\n100 0 0.01abc", "Not a valid rate line: 0.01abc is not a number"},
      {"death 1 M single\n1x 0 0.01", "Not a valid rate line: 1x is not a whole number"},
      {"death 1 M single\n1 0x 0.01", "Not a valid rate line: 0x is not a whole number"},
      {"death 1 M single\n1.5 0 0.01", "Not a valid rate line: 1.5 is not a whole number"},
      {"death 1 M single\n100 0 1e400", "Not a valid rate line: 1e400 is out of range"},
      {"death 1 M single\n99999999999 0 0.01",
       "Not a valid rate line: 99999999999 is out of range"},
      {"birth 1 F married 0\n50 0 0.01%", "Not a valid rate line: 0.01% is not a number"},
      {"lc_init 1 M 2000\nlc_k_start_list 1 M\n2000 0,5",
       "Not a valid kt value line: 0,5 is not a number"},
      {"lc_init 1 M 2000\nlc_k_start_list 1 M\n2000x 0.5",
       "Not a valid kt value line: 2000x is not a whole number"},
  };
  for (const LineCase& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.line + "\n"), -1) << c.line;
    const int line = static_cast<int>(std::count(c.line.begin(), c.line.end(), '\n')) + 2;
    EXPECT_EQ(s().reader.last_error, "sup.txt line " + std::to_string(line) + ": " + c.message);
  }
  // Numbers as the reader always took them, and a negative rate, which runs
  // with a warning.
  sim_ = make_sim();
  EXPECT_EQ(load_text("title\ndeath 1 M single\n50 0 -0.001\n100 +0 1E-3\n200 0 .5\n"), 0);
  EXPECT_NE(log().find("WARNING: \"Rate file contains a negative rate\""), std::string::npos);
}

TEST_F(Checks, DirectiveNumbersOutOfRangeAreRejected) {
  // Whole-number directives are bounded by int: 2147483647 passes below, while 99999999999 and
  // -3000000000 do not. Floating-point ones are bounded by double, whose largest value is about
  // 1.8e308, so 2e308 fails and 1e300 passes.
  const LineCase cases[] = {
      {"firstyear 1e400", "number out of range in firstyear: 1e400"},
      {"firstyear 99999999999", "number out of range in firstyear: 99999999999"},
      {"duration -3000000000", "number out of range in duration: -3000000000"},
      {"alpha -1e400", "number out of range in alpha: -1e400"},
      {"parameter1 2e308", "number out of range in parameter1: 2e308"},
  };
  for (const LineCase& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.line + "\n"), -1) << c.line;
    EXPECT_EQ(s().reader.last_error, "sup.txt line 2: " + c.message);
    EXPECT_EQ(s().opt.firstyear, 0) << c.line;
  }
  sim_ = make_sim();
  EXPECT_EQ(load_text("title\nfirstyear 2147483647\nparameter1 1e300\n"), 0);
  EXPECT_EQ(s().opt.firstyear, 2147483647);
}

// A misspelled directive is named with the directive it is nearest to.
TEST_F(Checks, UnknownDirectiveNamesTheNearestOne) {
  // The suggestions cover a lost letter, two swapped letters, a missing plural and a wrong
  // capital, so directive names are case-sensitive. The last three words get no suggestion, even
  // though single is a word the reader knows as a marital status.
  const LineCase cases[] = {
      {"duraton 12", "Syntax error: duraton is not a directive; did you mean duration?"},
      {"fristyear 2000", "Syntax error: fristyear is not a directive; did you mean firstyear?"},
      {"marriage_queue 2",
       "Syntax error: marriage_queue is not a directive; did you mean marriage_queues?"},
      {"Segments 2", "Syntax error: Segments is not a directive; did you mean segments?"},
      {"rn", "Syntax error: rn is not a directive; did you mean run?"},
      {"xyzzy 1", "Syntax error: xyzzy is not a directive"},
      {"e 1", "Syntax error: e is not a directive"},
      {"single 1", "Syntax error: single is not a directive"},
  };
  for (const LineCase& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.line + "\n"), -1) << c.line;
    EXPECT_EQ(s().reader.last_error, "sup.txt line 2: " + c.message);
    EXPECT_NE(log().find("l_error - file: sup.txt line:1 : " + c.message), std::string::npos);
  }
}

// Values read by a formatted scan keep their previous value when the word is
// not a number; "nan" and "inf" are no numbers there either.
TEST_F(Checks, ScannedValuesIgnoreNanAndInfinity) {
  // The load still returns 0: in these directives a bad word is passed over and does not reject
  // the file. The values checked afterwards are therefore the ones that were there before loading,
  // and 0x8 must not slip in as 0 or 8.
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
  // Three buffer lengths, so a reader that took the file in buffer-sized pieces would see the tail
  // of the comment as further lines.
  const std::string filler(3 * kLineChars, 'x');
  struct Case {
    std::string comment;
  };
  // Comments may start the line, be indented or follow a directive. Directive words behind the
  // filler (duration 5, bogus) would show up as a changed value or an early error if the tail were
  // interpreted. In the last case the # inside quotes must not start the comment.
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
    EXPECT_EQ(s().reader.last_error, "sup.txt line 4: Syntax error: bogus is not a directive")
        << c.comment.substr(0, 40);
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
      {"title\nbogus 1\n", "inc.txt line 2: Syntax error: bogus is not a directive"},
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
  // run ends a portion, which load_text reports as 1, and the second output_file is left unread.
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

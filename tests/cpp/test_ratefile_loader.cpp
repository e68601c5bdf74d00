/*
 * Loads small supervisory files and checks what each call returns: 1 when a portion ends at `run`,
 * 0 when the file ends, -1 when a line is rejected. A file that cannot be opened ends in a stop
 * instead. Tests write or copy a file, load it, then inspect the options, the rate store, the
 * reader state and the log. The reader state lives in the sim and carries the position from one
 * load to the next, so the order of calls on one sim matters.
 */
#include <string>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

using Loader = ReaderTest;

// The skipped first line is why the other texts here begin with "title": a directive put there
// would have no effect and raise no error.
TEST_F(Loader, FirstLineOfAFileIsNeverInterpreted) {
  EXPECT_EQ(load_text("segments 5\nduration 7\n"), 0);
  EXPECT_EQ(s().opt.num_segments, -1);  // never set
  EXPECT_EQ(s().opt.duration_of_segment, 7);
}

// Each call continues where the last `run` stopped, using the position held in s().reader. The
// expected durations 12, 24, 36 and then 12 again show three successive portions followed by a
// restart.
TEST_F(Loader, PortionsEndAtRunAndResumeAfterIt) {
  copy_fixture("portions.sup");
  EXPECT_EQ(load(s(), "portions.sup"), 1);
  EXPECT_EQ(s().opt.num_segments, 3);
  EXPECT_EQ(s().opt.duration_of_segment, 12);
  EXPECT_EQ(s().opt.write_output, 0);
  // A status of 1 together with the kept line number is the resumption point. Once the file has
  // been read to its end the status is 0 and the file handle is gone.
  EXPECT_EQ(s().reader.current_fstatus, 1);
  EXPECT_EQ(s().reader.current_lineno, 3);

  EXPECT_EQ(load(s(), "portions.sup"), 1);
  EXPECT_EQ(s().opt.duration_of_segment, 24);
  EXPECT_EQ(s().opt.write_output, 1);
  EXPECT_EQ(s().reader.current_lineno, 6);

  EXPECT_EQ(load(s(), "portions.sup"), 0);
  EXPECT_EQ(s().opt.duration_of_segment, 36);
  EXPECT_EQ(s().reader.current_fstatus, 0);
  EXPECT_FALSE(s().reader.current_fp);

  // With no resumption point the next call starts the file again.
  EXPECT_EQ(load(s(), "portions.sup"), 1);
  EXPECT_EQ(s().opt.duration_of_segment, 12);
  std::string text = log();
  // The log covers all four loads. The first portion was read twice, by the first and fourth
  // calls, while the restart stopped at the first `run` and so did not reach the second portion
  // again.
  EXPECT_EQ(count_of(text, "duration: 12\n"), 2u);
  EXPECT_EQ(count_of(text, "duration: 24\n"), 1u);
  EXPECT_EQ(count_of(text, "number of segments: 9"), 0u);
}

// A return of 0 leaves no resumption point, so the second call begins at the title again and the
// same directive is logged twice.
TEST_F(Loader, FileWithoutRunIsReadWholeEachTime) {
  write_file("sup.txt", "title\nsegments 2\n");
  EXPECT_EQ(load(s(), "sup.txt"), 0);
  EXPECT_EQ(load(s(), "sup.txt"), 0);
  EXPECT_EQ(count_of(log(), "number of segments: 2\n"), 2u);
}

// A `run` returns 1 even when nothing follows it, so a caller cannot take 1 to mean that more
// directives remain. The second call then finds the end and clears the resumption point, which
// lets the third start over. Duration 5 is therefore logged by calls one and three.
TEST_F(Loader, RunOnTheLastLineLeavesAnEmptyNextPortion) {
  write_file("sup.txt", "title\nduration 5\nrun\n");
  EXPECT_EQ(load(s(), "sup.txt"), 1);
  EXPECT_EQ(load(s(), "sup.txt"), 0);  // starts at the end: nothing is read
  EXPECT_EQ(load(s(), "sup.txt"), 1);  // a fresh start
  EXPECT_EQ(count_of(log(), "duration: 5\n"), 2u);
}

// A star makes a comment only as the first character of the first word. The quoted form counts as
// well, because the scanner has removed the quotes by then, whereas "x*y" in the next test is
// rejected as an unknown word.
TEST_F(Loader, BlankAndCommentLinesAreAccepted) {
  EXPECT_EQ(load_text("title\n\n   \t\n# comment\n  * star comment\n*\n\"*quoted\" star\n"), 0);
}

TEST_F(Loader, RejectedLineNamesFileAndLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  // `F` and `integer` are words the keyword table may know, yet they cannot begin a line. Lines
  // that begin with a number take another path, and there the wrong number of words gives the
  // rate/kt message instead of a syntax error.
  const Case cases[] = {
      {"bogus 1", "Syntax error: bogus is not a directive"},
      {"F 1", "Syntax error: F is not a directive"},
      {"integer 3", "Syntax error: integer is not a directive"},
      {"Death 1 M single", "Syntax error: Death is not a directive; did you mean death?"},
      {"x*y", "Syntax error: x*y is not a directive"},
      {"12", "\nNot a valid rate/kt value line\n"},
      {"1 2 3 4", "\nNot a valid rate/kt value line\n"},
      {".5 x y z w", "\nNot a valid rate/kt value line\n"},
  };
  for (const Case& c : cases) {
    // A fresh sim for each case keeps an earlier case's options and reader state from satisfying
    // the checks below.
    sim_ = make_sim();
    EXPECT_EQ(load_text(std::string("title\nduration 3\n") + c.line + "\nduration 4\n"), -1);
    // The value stays 3 because reading stops at the rejected line, and `duration 4` after it is
    // not applied.
    EXPECT_EQ(s().opt.duration_of_segment, 3) << c.line;
    // The log shows only the first word of the line, since the scanner has by then written a
    // terminator after it. "bogus 1" is thus reported as "bogus", and "12", having no space, is
    // reported whole.
    std::string first(c.line, std::string(c.line).find(' ') == std::string::npos
                                  ? std::string(c.line).size()
                                  : std::string(c.line).find(' '));
    // The log counts lines from 0: title is 0, `duration 3` is 1 and the bad line is 2. The syntax
    // message has no line feed of its own, so "ERROR:" follows it directly.
    std::string expected = std::string("l_error - file: sup.txt line:2 : ") + c.message;
    std::string text = log();
    EXPECT_NE(text.find(expected + "ERROR: FILE: sup.txt LINE: " + first +
                        "\nError in load..l_process_line;FILE: sup.txt LINE: " + first + " \n"),
              std::string::npos)
        << c.line << "\n"
        << text;
  }
}

TEST_F(Loader, FixtureWithBadLineIsRejectedAtItsLine) {
  copy_fixture("bad_line.sup");
  // At this level the routine "duration: 12" message stays out of the log, which lets the whole
  // text be compared exactly.
  tamrel_set_file_log_level(20);
  EXPECT_EQ(load(s(), "bad_line.sup"), -1);
  EXPECT_EQ(s().opt.duration_of_segment, 12);
  EXPECT_EQ(log(),
            "l_error - file: bad_line.sup line:4 : Syntax error: married is not a directiveERROR: "
            "FILE: bad_line.sup LINE: married\nError in load..l_process_line;FILE: bad_line.sup "
            "LINE: married \n");
}

// The carriage return has to go before the line is split into words. The scanner does not treat it
// as a blank, so the file name would otherwise be read as "base" with a carriage return at its
// end.
TEST_F(Loader, CrLfLineEnds) {
  copy_fixture("crlf.sup");
  EXPECT_EQ(load(s(), "crlf.sup"), 0);
  EXPECT_EQ(s().files.pop_file_name, "base");
  EXPECT_EQ(s().opt.duration_of_segment, 6);
  // The arguments are group, event, sex and marital status: group 1, death (3), F (1), single (1).
  // The slot holds the first block of the chain.
  const age_block* b = s().rates.rate_set[rate_index(1, 3, 1, 1)];
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->upper_age, 2400);
}

TEST_F(Loader, LongLineIsReadInPiecesCountedAsLines) {
  // "bint 7" has 6 characters, so the padding fills one piece to exactly kLineChars, and `duration
  // 9` begins the next piece and is read as a directive in its own right. Counting from 0, title
  // is 0, the two pieces are 1 and 2, and `bogus` is 3, one more than its place in the file.
  std::string first_piece = "bint 7" + std::string(kLineChars - 6, ' ');
  EXPECT_EQ(load_text("title\n" + first_piece + "duration 9\nbogus\n"), -1);
  EXPECT_EQ(s().opt.bint, 7);
  EXPECT_EQ(s().opt.duration_of_segment, 9);
  EXPECT_NE(log().find("l_error - file: sup.txt line:3 : Syntax error"), std::string::npos);
}

TEST_F(Loader, IncludedFileIsReadInPlaceWithItsOwnLineNumbers) {
  copy_fixture("include_main.sup");
  copy_fixture("include_part.sup");
  EXPECT_EQ(load(s(), "include_main.sup"), -1);
  EXPECT_EQ(s().opt.duration_of_segment, 10);
  EXPECT_EQ(s().opt.bint, 11);      // the rejected line ends the included file
  EXPECT_EQ(s().opt.firstyear, 0);  // and the including one, as in the main file
  // last_error counts lines from 1 and the log counts from 0, so the same line is 3 here and 2 in
  // the log check below.
  EXPECT_EQ(s().reader.last_error,
            "include_part.sup line 3: Syntax error: nonsense is not a directive");
  std::string text = log();
  EXPECT_NE(text.find("loading include_part.sup\n"), std::string::npos);
  EXPECT_NE(text.find("l_error - file: include_part.sup line:2 : Syntax error"), std::string::npos);
  // The closing message is logged even though the included file was rejected, and the depth
  // returns to 0 on that path too.
  EXPECT_NE(text.find("done loading include_part.sup\n"), std::string::npos);
  EXPECT_EQ(s().reader.include_depth, 0);
}

TEST_F(Loader, IncludeRejections) {
  struct Case {
    std::string main;
    std::string included;
    std::string message;
    int result;
  };
  // load_text writes the main text as sup.txt, so the second case includes itself and the third
  // comes back to it through part.sup. Spelling the name "./sup.txt" does not get past the check.
  // Each message names the file that holds the offending line, not the one where loading began.
  const Case cases[] = {
      {"title\ninclude part.sup\n", "title\nrun\n",
       "l_error - file: part.sup line:1 : run is not allowed in an included file", -1},
      {"title\ninclude sup.txt\n", "",
       "l_error - file: sup.txt line:1 : include of a file that is already being read: sup.txt",
       -1},
      {"title\ninclude part.sup\n", "title\ninclude ./sup.txt\n",
       "l_error - file: part.sup line:1 : include of a file that is already being read: "
       "./sup.txt",
       -1},
      {"title\ninclude\n", "", "l_error - file: sup.txt line:1 : too few words for include", -1},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    write_file("part.sup", c.included);
    EXPECT_EQ(load_text(c.main), c.result) << c.message;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message;
    EXPECT_EQ(s().reader.include_depth, 0);
    // A rejection leaves no resumption point behind.
    EXPECT_EQ(s().reader.current_fstatus, 0);
  }
}

TEST_F(Loader, MissingFileStopsTheRun) {
  tamrel_set_file_log_level(20);
  // A missing file does not return -1; it raises a stop, and stop_message gives back its text for
  // comparison.
  EXPECT_EQ(stop_message([&] { load(s(), "missing.sup"); }),
            "cant open ratefile missing.sup: No such file or directory");
  std::string text = log();
  EXPECT_NE(text.find("WARNING: Current working directory: "), std::string::npos);
  EXPECT_NE(text.find("WARNING: Can not open ratefile: missing.sup\n"), std::string::npos);

  sim_ = make_sim();
  EXPECT_EQ(stop_message([&] { load_text("title\ninclude nowhere.sup\n"); }),
            "cant open ratefile nowhere.sup: No such file or directory");
  // The stop is raised while the include is being processed, so the depth must be restored on that
  // way out as well.
  EXPECT_EQ(s().reader.include_depth, 0);
}

TEST_F(Loader, OpenChainAndTableAreClosedAtTheEndOfAPortion) {
  EXPECT_EQ(load_text("title\ncohab_prob 1 M\n20 0 0.3\nrun\nmarriage 1 F single\n30 0 0.01\n"), 1);
  const age_table* t = s().rates.cohab_probs[gs_index(1, 0)];
  ASSERT_NE(t, nullptr);
  // The row "20 0" ended at 20 * 12 = 240 months. `run` closes the table by stretching that last
  // row to 2400 months, which is 200 years, without adding a row.
  EXPECT_EQ(t->upper_age, 2400);
  EXPECT_EQ(t->next, nullptr);
  EXPECT_EQ(s().reader.reading_rate_table, 0);

  EXPECT_EQ(load(s(), "sup.txt"), 0);
  const age_block* b = s().rates.rate_set[rate_index(1, 1, 1, 1)];
  ASSERT_NE(b, nullptr);
  // A rate chain is completed differently from a table: the block for "30 0" stays and a second
  // one is added that reaches 2400. Here the end of the file closes the chain, and the reader then
  // holds no pointer to it.
  ASSERT_NE(b->next, nullptr);
  EXPECT_EQ(b->next->upper_age, 2400);
  EXPECT_EQ(s().reader.recall, nullptr);
  EXPECT_NE(log().find("WARNING: Probability table ends at upper age 240"), std::string::npos);
}

}  // namespace
}  // namespace tamrel::testing

/*
 * Tests the steps a line goes through before a directive acts on it. read_line_piece takes a
 * bounded piece from the file, l_scan_line cuts it into words inside the same buffer,
 * l_lookup_keyword turns a word into a code, and keyword_to_integer turns an argument's code into
 * the number used for indexing. The words point into the buffer, so they last only as long as its
 * contents.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ratefile/keywords.h"
#include "ratefile/reader.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

// Takes the line by value because the scanner writes into it, and copies the words out before that
// buffer is gone. The array has one entry more than kMaxWords for the null that must follow the
// last word.
std::vector<std::string> scan(std::string line) {
  line.resize(line.size() + 1);  // room for the terminator the scanner may write
  char* words[kMaxWords + 1];
  int n = l_scan_line(line.data(), words);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(words[i]);
  EXPECT_EQ(words[n], nullptr);
  return out;
}

TEST(LineScanner, SplitsWords) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // A # ends the line even inside a word, unless it is quoted. Quotes join the text around them
  // into one word, and an empty pair still counts as a word. Within quotes the first backslash is
  // dropped and the rest of the line is then taken as it stands, quotes and # included; outside
  // quotes a backslash is an ordinary character.
  const Case cases[] = {
      {"", {}},
      {"  \t \n", {}},
      {"# only a comment\n", {}},
      {"segments 3\n", {"segments", "3"}},
      {"  death\t1  M single  \n", {"death", "1", "M", "single"}},
      {"duration 12 # months\n", {"duration", "12"}},
      {"duration 12# months\n", {"duration", "12"}},
      {"abc#def ghi\n", {"abc"}},
      {"no line feed", {"no", "line", "feed"}},
      {"a\nb c", {"a"}},
      {"input_file \"my pop\" x\n", {"input_file", "my pop", "x"}},
      {"pre\"quo ted\"post tail\n", {"prequo tedpost", "tail"}},
      {"\"\" x\n", {"", "x"}},
      {"\"a#b\tc\" d\n", {"a#b\tc", "d"}},
      {"\"open quote to the end", {"open quote to the end"}},
      {"\"line\nfeed\" x", {"line\nfeed", "x"}},
      {"x \"C:\\dir\\f\" y # z\n", {"x", "C:dir\\f\" y # z"}},
      {"x C:\\dir\\f\n", {"x", "C:\\dir\\f"}},
      {"*comment here\n", {"*comment", "here"}},
      {"a\rb c\r\n", {"a\rb", "c\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.line), c.words) << "line: " << c.line;
}

TEST(LineScanner, BufferShowsTheFirstWordOnly) {
  std::string line = "  include \"a b\" c\n";
  char* words[kMaxWords + 1];
  ASSERT_EQ(l_scan_line(line.data(), words), 3);
  // Words are ended in place, so as a C string the buffer stops after the first word, with its
  // leading blanks still there. The loader's error text shows just that word for this reason.
  EXPECT_STREQ(line.c_str(), "  include");
}

TEST(LineScanner, FullLineOfSingleLetterWords) {
  std::string line;
  for (size_t i = 0; i < kMaxWords; ++i) line += "x ";
  line.resize(kLineChars);  // the last space falls off: 512 words in 1023 characters
  // One-letter words need one blank between them, so 512 of them take 1023 characters. A full
  // piece therefore cannot hold more than kMaxWords words.
  EXPECT_EQ(scan(line).size(), kMaxWords);
}

TEST(LinePieces, CrLfAndLongLines) {
  testing::TempDir dir;
  std::string long_line(1500, 'a');
  testing::write_file("f.txt", "one\r\ntwo\rthree\n" + long_line + "\r\nlast");
  // Binary mode keeps the C library from translating line ends, so the reader itself has to deal
  // with CR LF.
  std::FILE* f = std::fopen("f.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buffer[kLineChars + 1];
  std::vector<std::string> pieces;
  while (read_line_piece(f, buffer)) pieces.emplace_back(buffer);
  std::fclose(f);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], "one\n");
  EXPECT_EQ(pieces[1], "two\rthree\n");
  // The 1500 characters split into 1023 and 477. Only the second piece ends in a line feed, and
  // the last line of the file has none. A lone carriage return, as in "two\rthree", is kept.
  EXPECT_EQ(pieces[2], std::string(kLineChars, 'a'));
  EXPECT_EQ(pieces[3], std::string(1500 - kLineChars, 'a') + "\n");
  EXPECT_EQ(pieces[4], "last");
}

TEST(LinePieces, CrLfSplitAtThePieceBoundaryIsStillOneLineFeed) {
  testing::TempDir dir;
  // The carriage return is character 1023 and the line feed 1024, just past the piece. The pair
  // must still become one line feed in this piece; a leftover line feed would be read as an extra
  // line and shift the line numbers that follow.
  testing::write_file("f.txt", std::string(kLineChars - 1, 'b') + "\r\nnext\n");
  std::FILE* f = std::fopen("f.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buffer[kLineChars + 1];
  ASSERT_TRUE(read_line_piece(f, buffer));
  EXPECT_EQ(std::string(buffer), std::string(kLineChars - 1, 'b') + "\n");
  ASSERT_TRUE(read_line_piece(f, buffer));
  EXPECT_STREQ(buffer, "next\n");
  EXPECT_FALSE(read_line_piece(f, buffer));
  std::fclose(f);
}

TEST(Keywords, LookupCodes) {
  struct Case {
    const char* word;
    int code;
  };
  // The match is exact and case-sensitive over the whole word, and 78 stands for not found. Two
  // spellings may share a code, as sex_ratio and proportion_male do. The parameter words run in
  // order from 67, so parameter10 is 77.
  const Case cases[] = {
      {"birth", 0},
      {"death", 1},
      {"marriage", 2},
      {"divorce", 3},
      {"cohab_prob", 4},
      {"transittarget", 6},
      {"sex_ratio", 23},
      {"proportion_male", 23},
      {"include", 16},
      {"run", 20},
      {"F", 18},
      {"M", 19},
      {"float", 25},
      {"string", 28},
      {"lc_epsilon", 38},
      {"random_father_min_age", 42},
      {"transit", 52},
      {"hettrans", 64},
      {"write_output", 65},
      {"child_inherits_group", 66},
      {"parameter0", 67},
      {"parameter5", 72},
      {"parameter10", 77},
      {"Birth", 78},
      {"births", 78},
      {"", 78},
      {"parameter11", 78},
      {"m", 78},
  };
  for (const Case& c : cases) EXPECT_EQ(l_lookup_keyword(c.word), c.code) << c.word;
}

TEST(Keywords, ArgumentWordsToCodes) {
  testing::TempDir dir;
  auto s = testing::make_sim();
  l_context ctx{"f.sup", 7};
  struct Case {
    const char* word;
    int value;
  };
  // Sexes, marital statuses and events are numbered separately, so values repeat: `M` and `birth`
  // are both 0. These are the numbers the rate index takes, and `transit` gives 3 as the base to
  // which the destination group is added.
  const Case cases[] = {
      {"birth", 0},   {"M", 0},       {"marriage", 1}, {"single", 1},
      {"F", 1},       {"divorce", 2}, {"divorced", 2}, {"death", 3},
      {"widowed", 3}, {"transit", 3}, {"married", 4},  {"cohabiting", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_to_integer(*s, ctx, l_lookup_keyword(c.word)), c.value) << c.word;
  }
  EXPECT_EQ(testing::take_log(*s), "");

  s = testing::make_sim();
  // "female" is not a keyword at all and "segments" is one that cannot be an argument, yet both
  // give -1 and the same message. The message has no line feed, so the two run together in the
  // log.
  EXPECT_EQ(keyword_to_integer(*s, ctx, l_lookup_keyword("female")), -1);
  EXPECT_EQ(keyword_to_integer(*s, ctx, l_lookup_keyword("segments")), -1);
  EXPECT_EQ(
      testing::take_log(*s),
      "l_error - file: f.sup line:7 : Syntax errorl_error - file: f.sup line:7 : Syntax error");
}

}  // namespace
}  // namespace tamrel

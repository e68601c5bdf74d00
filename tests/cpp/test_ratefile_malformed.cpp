// Untrusted supervisory files: whatever the bytes, reading ends in an accepted
// portion, a reported rejection or a stop, and leaves a store whose chains end.
#include <random>
#include <string>
#include <vector>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

// Mixes directives and argument words with numbers on both sides of limits, such as groups 59 and
// 60 or years 200 and 201, integers outside the 32-bit range, and values like nan, inf and 1e400.
// Stray quotes, comment signs and backslashes upset the word splitting. Both file names are listed
// so that an `include` can reach the other file or come back to one already being read.
const std::vector<std::string> kTokens = {"birth",
                                          "death",
                                          "marriage",
                                          "divorce",
                                          "transit",
                                          "cohab_prob",
                                          "birthtarget",
                                          "transittarget",
                                          "take_census",
                                          "sex_ratio",
                                          "segments",
                                          "duration",
                                          "run",
                                          "end",
                                          "done",
                                          "include",
                                          "sup.txt",
                                          "other.txt",
                                          "M",
                                          "F",
                                          "single",
                                          "married",
                                          "divorced",
                                          "widowed",
                                          "cohabiting",
                                          "factor",
                                          "duration_specific",
                                          "lc_init",
                                          "lc_ax",
                                          "lc_bx",
                                          "lc_k_val",
                                          "lc_k_mean",
                                          "lc_k_std_dev",
                                          "lc_k_start_list",
                                          "lc_epsilon",
                                          "fix_epsilon",
                                          "random_epsilon",
                                          "child_inherits_group",
                                          "agedif_marriage_mean",
                                          "agedif_marriage_sd",
                                          "bint",
                                          "alpha",
                                          "parameter3",
                                          "float",
                                          "0",
                                          "1",
                                          "2",
                                          "9",
                                          "10",
                                          "59",
                                          "60",
                                          "-1",
                                          "200",
                                          "201",
                                          "11",
                                          "12",
                                          "2000",
                                          "0.5",
                                          "1.5",
                                          "-0.25",
                                          "1e-300",
                                          "nan",
                                          "inf",
                                          "1e400",
                                          "\"",
                                          "#",
                                          "*",
                                          "\\",
                                          "\"a b\"",
                                          "\r",
                                          "99999999999",
                                          "-2147483649",
                                          ".",
                                          "-",
                                          "x"};

// Three lines in ten start with two numbers. Two of those three also get a token, giving the three
// words of a rate line, and the third keeps the two words of a k_t line. The other seven hold 0 to
// 7 tokens, where 0 gives an empty line.
std::string random_line(std::mt19937& rng) {
  std::uniform_int_distribution<int> shape(0, 9);
  std::uniform_int_distribution<size_t> pick(0, kTokens.size() - 1);
  std::uniform_int_distribution<int> count(0, 7);
  std::string line;
  int s = shape(rng);
  if (s < 3) {
    // Numbers, as in rate and k_t lines.
    std::uniform_int_distribution<int> years(-2, 202), months(-13, 2500);
    // The ranges reach past the accepted ones at both ends, so these lines give negative and too
    // large ages as well as valid ones.
    line = std::to_string(years(rng)) + " " + std::to_string(months(rng));
    if (s < 2) line += " " + kTokens[pick(rng)];
  } else {
    int n = count(rng);
    for (int i = 0; i < n; ++i) line += (i ? " " : "") + kTokens[pick(rng)];
  }
  return line;
}

// Kind 0 gives up to 3000 raw bytes. Any other kind gives 1 to 40 lines of tokens, which get much
// further into the directives than raw bytes do.
std::string random_file(std::mt19937& rng, int kind) {
  std::string text;
  if (kind == 0) {
    std::uniform_int_distribution<int> byte(0, 255), len(0, 3000);
    int n = len(rng);
    for (int i = 0; i < n; ++i) {
      int b = byte(rng);
      // Turning the 20 lowest byte values into line feeds breaks the noise about every 13
      // characters (256 / 20). It also keeps zero bytes out of the text.
      text += static_cast<char>(b < 20 ? '\n' : b);
    }
  } else {
    std::uniform_int_distribution<int> lines(1, 40);
    int n = lines(rng);
    for (int i = 0; i < n; ++i) text += random_line(rng) + (i % 7 == 3 ? "\r\n" : "\n");
  }
  return text;
}

// Every chain in the store ends within a bounded walk.
void expect_chains_end(const RateStore& st) {
  // A looped chain would never reach null, so the walk gives up after a fixed number of steps and
  // reports whether it got to the end. Upper ages are whole months that must increase, which
  // limits the length of a sound chain. The extra 20 leaves room for ages a little past the limit,
  // such as 2411 from "200 11".
  auto walk = [](const age_block* b) {
    int steps = 0;
    for (; b != nullptr && steps <= MAXUMONTHS + 20; b = b->next) ++steps;
    return b == nullptr;
  };
  // An empty slot passes at once, since the walk starts at null. A failed ASSERT returns from this
  // helper only; the calling test records the failure and goes on.
  for (const age_block* b : st.rate_set) ASSERT_TRUE(walk(b));
  for (const age_block* b : st.birth_rate_set) ASSERT_TRUE(walk(b));
  for (const lc_record* r : st.lc_rate_set) {
    if (r != nullptr) {
      ASSERT_TRUE(walk(r->blocks));
    }
  }
}

class Malformed : public ReaderTest {};

TEST_F(Malformed, RandomFilesEndInAResultOrAStop) {
  tamrel_set_file_log_level(20);
  // The fixed seed gives the same files on each run with a given standard library. The
  // distributions may produce other values under a different library, and then the final check on
  // the outcomes could change.
  std::mt19937 rng(20240611);
  // Results are counted at index r + 1, so -1, 0 and 1 use the first three entries. The last is
  // for stops, which return no value.
  int results[4] = {0, 0, 0, 0};  // -1, 0, 1, stop
  for (int round = 0; round < 200; ++round) {
    std::string text = random_file(rng, round % 3 == 0 ? 0 : 1);
    write_file("sup.txt", text);
    // The second file is made of tokens in each round, so an `include` of it finds lines worth
    // parsing, and these can in turn name sup.txt.
    write_file("other.txt", random_file(rng, 1));
    // The previous round may have ended in a stop or after a third `run`, leaving a position in
    // the old sup.txt. A new ReaderState drops it, so this round's file is read from its first
    // line.
    s().reader = ReaderState{};
    s().opt = Options{};
    s().lc = LeeCarterState{};
    for (int portion = 0; portion < 3; ++portion) {
      // The store is emptied for each portion while the reader keeps its position, as the next
      // load has to resume after the `run`. That is why the one reader field below is put back
      // separately.
      reset_rate_store(s().rates);
      s().reader.read_ax_or_bx = -1;
      int r = 0;
      try {
        r = load(s(), "sup.txt");
      } catch (const Stop&) {
        // A stop ends the round: the break leaves the portion loop, so neither the chains nor the
        // include depth are checked after it.
        ++results[3];
        break;
      }
      ASSERT_TRUE(r == -1 || r == 0 || r == 1) << text;
      ++results[r + 1];
      expect_chains_end(s().rates);
      EXPECT_EQ(s().reader.include_depth, 0);
      // Only 1 leaves something to resume. After 0 or -1 another load would start the file again.
      if (r != 1) break;
    }
  }
  // The generator reaches every outcome, so each path above was exercised.
  for (int n : results) EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace tamrel::testing

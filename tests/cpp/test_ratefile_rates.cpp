/*
 * Checks how the lines of a rate section become chains of age blocks, probability tables, targets
 * and kt values. A header line opens a section, each number line after it adds an interval ending
 * at years * 12 + months, and the next keyword, `run` or the end of the file closes it and extends
 * it to 2400 months if it is short. Tests load a short text, find the slot through the index
 * helpers and compare its blocks or the log. Cases that share a loop get a new sim each.
 */
#include <cmath>
#include <string>
#include <vector>

#include "test_ratefile_support.h"

namespace tamrel::testing {
namespace {

using RateSections = ReaderTest;

// Holds the three compared fields of a block, so that an expected chain can be written as a braced
// list.
struct BlockView {
  int upper_age;
  int width;
  double lambda;
};

// Copies a chain in order and checks the back links on the way: the first block must have no
// predecessor, and each later one must point to the block before it.
std::vector<BlockView> blocks_of(const age_block* b) {
  std::vector<BlockView> out;
  const age_block* prev = nullptr;
  for (; b != nullptr; prev = b, b = b->next) {
    EXPECT_EQ(b->prev, prev);
    out.push_back({b->upper_age, b->width, b->lambda});
  }
  return out;
}

void expect_blocks(const age_block* chain, const std::vector<BlockView>& expected) {
  std::vector<BlockView> got = blocks_of(chain);
  // The size check must end the helper on a mismatch, because the loop below indexes `expected` by
  // positions in `got`.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].upper_age, expected[i].upper_age) << "block " << i;
    EXPECT_EQ(got[i].width, expected[i].width) << "block " << i;
    EXPECT_DOUBLE_EQ(got[i].lambda, expected[i].lambda) << "block " << i;
  }
}

TEST_F(RateSections, FixturePortionFillsTheStore) {
  copy_fixture("rates.sup");
  ASSERT_EQ(load(s(), "rates.sup"), 0);
  const RateStore& st = s().rates;

  const age_block* death = st.rate_set[rate_index(1, 3, 0, 1)];
  // Widths run from the end of the block before: 600 - 180 = 420 and 2400 - 600 = 1800. For death,
  // marriage, divorce and transit a probability p is stored as log(1 - p).
  expect_blocks(death, {{180, 180, std::log(1 - 0.001)},
                        {600, 420, std::log(1 - 0.002)},
                        {2400, 1800, std::log(1 - 0.05)}});
  // The multiplier kind depends on the event: death, birth and transit each have their own, and
  // marriage gets ident.
  EXPECT_EQ(death->multiplier, Mult::usedeathmult);
  EXPECT_EQ(death->mu, 0.0);
  EXPECT_EQ(death->modified_lambda, 0.0);

  // Completed at the next keyword line with a near-zero probability.
  const age_block* marriage = st.rate_set[rate_index(1, 1, 1, 1)];
  expect_blocks(marriage, {{1200, 1200, std::log(1 - 0.01)}, {2400, 1200, std::log(1 - 1e-9)}});
  EXPECT_EQ(marriage->multiplier, Mult::ident);

  // Births have their own array, indexed by group, marital status and parity. Their lambda is the
  // plain negated rate, -0.02 for 0.02, not a logarithm, and the added block gets -1e-9.
  const age_block* birth = st.birth_rate_set[birth_index(1, 4, 0)];
  expect_blocks(birth, {{540, 540, -0.02}, {2400, 1860, -1e-9}});
  EXPECT_EQ(birth->multiplier, Mult::usefertmult);

  const age_table* cohab = st.cohab_probs[gs_index(1, 1)];
  ASSERT_NE(cohab, nullptr);
  EXPECT_EQ(cohab->upper_age, 360);
  EXPECT_EQ(cohab->prob, 0.4);
  ASSERT_NE(cohab->next, nullptr);
  EXPECT_EQ(cohab->next->upper_age, 2400);
  EXPECT_EQ(cohab->next->prob, 0.1);
  EXPECT_EQ(cohab->next->next, nullptr);

  // Transit has one event number for each destination group, 3 plus the group: from group 2 to
  // group 3 is event 6, and a move to group 59 is event 62.
  const age_block* transit = st.rate_set[rate_index(2, 6, 0, 1)];
  expect_blocks(transit, {{2400, 2400, std::log(1 - 0.0005)}});
  EXPECT_EQ(transit->multiplier, Mult::usetransmult);

  EXPECT_EQ(st.birth_target[2], 120);
  EXPECT_EQ(st.transit_target[pair_index(2, 3)], 40);
  EXPECT_EQ(st.numgroups, 3);

  std::string text = log();
  EXPECT_NE(text.find("reading rates for: transit from 2 to \n3\n"), std::string::npos);
  EXPECT_NE(text.find("birth target group 2 =\n120\n"), std::string::npos);
  EXPECT_NE(text.find("transit target group 2 ->\n3 :\n40\n"), std::string::npos);
  EXPECT_NE(text.find("Incomplete rate set; extending to MAXUYEARS from upper age 1200\n"),
            std::string::npos);
  // Completing a rate chain is logged as plain text, while stretching a probability table logs a
  // WARNING. The fixture must therefore cause no table to be stretched.
  EXPECT_EQ(text.find("WARNING"), std::string::npos);
}

TEST_F(RateSections, DeathCompletionStartsTenMonthsEarly) {
  ASSERT_EQ(load_text("title\ndeath 1 F married\n100 0 0.2\nmarriage 1 F single\ndone\n"), 0);
  const RateStore& st = s().rates;
  // "100 0" ends at 1200 months, and completion pulls that back by ten to 1190. The width keeps
  // its old value of 1200, so for a shortened block it is no longer the distance between two upper
  // ages. The added block runs from 1190 to 2400, 1210 months, with a probability just below 1,
  // where other events get one close to 0.
  expect_blocks(st.rate_set[rate_index(1, 3, 1, 4)],
                {{1190, 1200, std::log(1 - 0.2)}, {2400, 1210, std::log(1 - 0.999999999)}});
  // A section completed before any line: one block for all ages.
  expect_blocks(st.rate_set[rate_index(1, 1, 1, 1)], {{2400, 2400, std::log(1 - 1e-9)}});
  EXPECT_NE(log().find("Incomplete rate set; extending to MAXUYEARS from upper age 0\n"),
            std::string::npos);
}

TEST_F(RateSections, DeathCompletionKeepsUpperAgesIncreasing) {
  // A last block shorter than ten months ends one month after it began.
  ASSERT_EQ(load_text("title\ndeath 1 M single\n0 6 0.1\n0 12 0.2\ndone\n"), 0);
  // The last block covers months 6 to 12. Taking off ten would give 2, before the previous end of
  // 6, so it ends at 6 + 1 = 7 and the final block is 2400 - 7 = 2393 wide.
  expect_blocks(s().rates.rate_set[rate_index(1, 3, 0, 1)],
                {{6, 6, std::log(1 - 0.1)},
                 {7, 6, std::log(1 - 0.2)},
                 {2400, 2393, std::log(1 - 0.999999999)}});
  sim_ = make_sim();
  ASSERT_EQ(load_text("title\ndeath 1 M single\n0 4 0.1\ndone\n"), 0);
  // A lone block counts as starting at 0. Since 4 - 10 is negative, it ends at month 1.
  expect_blocks(s().rates.rate_set[rate_index(1, 3, 0, 1)],
                {{1, 4, std::log(1 - 0.1)}, {2400, 2399, std::log(1 - 0.999999999)}});
}

TEST_F(RateSections, RateToLambda) {
  struct Case {
    const char* header;
    const char* value;
    double lambda;
    bool negative_warning;
  };
  // Zero is replaced by 1e-12 so that lambda does not become 0, and a smaller nonzero birth rate
  // is raised to 1e-15. A birth rate may exceed 1, as 1.5 does, because no logarithm is taken. For
  // the other events a probability of 1 gives log(0), which is minus infinity.
  const Case cases[] = {
      {"birth 1 F single 2", "0", -1e-12, false},
      {"birth 1 F single 2", "1e-16", -1e-15, false},
      {"birth 1 F single 2", "0.3", -0.3, false},
      {"birth 1 F single 2", "1.5", -1.5, false},
      // A negative value is warned about and read as 0.
      {"birth 1 F single 2", "-0.1", -1e-12, true},
      {"death 1 M single", "0.5", std::log(0.5), false},
      {"death 1 M single", "0", std::log(1 - 1e-12), false},
      {"death 1 M single", "1", -HUGE_VAL, false},
      {"divorce 1 M married", "-0.1", std::log(1 - 1e-12), true},
      {"death 1 M single", "-0.000001", std::log(1 - 1e-12), true},
      {"transit 1 M single 59", "0.25", std::log(0.75), false},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    // "200 0" is exactly 2400 months, so the chain is complete with one block, and the head of the
    // slot carries the value under test.
    ASSERT_EQ(load_text(std::string("title\n") + c.header + "\n200 0 " + c.value + "\n"), 0)
        << c.header << " " << c.value;
    const RateStore& st = s().rates;
    // Calling rfind with position 0 tests whether the header starts with the word. Transit is what
    // remains when the other three do not match.
    const age_block* b =
        std::string(c.header).rfind("birth", 0) == 0     ? st.birth_rate_set[birth_index(1, 1, 2)]
        : std::string(c.header).rfind("death", 0) == 0   ? st.rate_set[rate_index(1, 3, 0, 1)]
        : std::string(c.header).rfind("divorce", 0) == 0 ? st.rate_set[rate_index(1, 2, 0, 4)]
                                                         : st.rate_set[rate_index(1, 62, 0, 1)];
    ASSERT_NE(b, nullptr) << c.header;
    // This comparison allows for rounding in the last digits and treats equal infinities as equal,
    // which the probability of 1 needs.
    EXPECT_DOUBLE_EQ(b->lambda, c.lambda) << c.header << " " << c.value;
    EXPECT_EQ(log().find("WARNING: \"Rate file contains a negative rate\"\n") != std::string::npos,
              c.negative_warning)
        << c.value;
  }
}

TEST_F(RateSections, RateLineChecks) {
  struct Case {
    std::string lines;
    bool accepted;
    // An empty text is found in any log, so the accepted cases are checked by their return value
    // alone.
    std::string log_text;
  };
  const Case cases[] = {
      {"death 1 M single\n200 11 0.1", true, ""},
      {"death 1 M single\n200 12 0.1", false,
       "-----18d - l_process_line.. (years + (int)months / 12 > MAXUYEARS)\n"},
      {"death 1 M single\n190 132 0.1", false, "(years + (int)months / 12 > MAXUYEARS)"},
      {"death 1 M single\n10 -1 0.1", false, "(years + (int)months / 12 > MAXUYEARS)"},
      {"death 1 M single\n-1 0 0.1", false,
       "-----18d - l_process_line.. (years > MAXUYEARS) || (years < 0)\n"},
      {"death 1 M single\n201 0 0.1", false, "(years > MAXUYEARS) || (years < 0)"},
      {"death 1 M single\n10 x 0.1", false, "line:2 : Not a valid rate line"},
      {"death 1 M single\n10 0 abc", false, "line:2 : Not a valid rate line"},
      {"death 1 M single\n10 0 nan", false, "line:2 : Not a valid rate line"},
      {"death 1 M single\n10 0 1.0000001", false, "line:2 : Not a valid rate line"},
      {"marriage 1 M single\n10 0 2", false, "line:2 : Not a valid rate line"},
      {"transit 1 M single 2\n10 0 1.5", false, "line:2 : Not a valid rate line"},
      {"10 0 0.1", false, "line:1 : Not a valid rate line"},
      {"death 1 M single\n200 0 0.1\n200 0 0.1", false, "line:3 : Not a valid rate line"},
      // Each line must end its interval after the line before (after 0 for the first).
      {"death 1 M single\n10 0 0.1\n5 0 0.1\n200 0 0.1", false,
       "line:3 : Not a valid rate line: upper age 60 months does not exceed 120 months"},
      {"marriage 1 M single\n10 0 0.1\n10 0 0.2\n200 0 0.1", false,
       "line:3 : Not a valid rate line: upper age 120 months does not exceed 120 months"},
      {"birth 1 F single 1\n0 0 0.1\n200 0 0.1", false,
       "line:2 : Not a valid rate line: upper age 0 months does not exceed 0 months"},
      {"death 1 M single\n10 0 0.1\n9 12 0.1", false, "upper age 120 months does not exceed 120"},
      {"death 1 M single\n10 0 0.1\n10 1 0.1\n200 0 0.1", true, ""},
      {"12 0.5", false, "line:1 : Not a valid rate line"},
      {"lc_init 1 M 2000\nlc_k_start_list 1 M\n2001 x", false,
       "line:3 : Not a valid kt value line"},
      {"birth 1 F married 10", false, "line:1 : maximum parity exceeded"},
      {"birth 1 F married -1", false, "parity below 0 in birth: -1"},
      {"birth 60 F married 1", false, "group out of range (1 to 59) in birth: 60"},
      {"birth 1 F wed 1", false, "line:1 : Syntax error"},
      {"birth 1 divorced married 1", false, "not a sex in birth: divorced"},
      {"death 1 M", false, "too few words for death"},
      {"death 0 M single", false, "group out of range (1 to 59) in death: 0"},
      {"marriage x M single", false, "group out of range (1 to 59) in marriage: x"},
      {"divorce 1 M maried", false, "line:1 : Syntax error"},
      {"transit 1 M single", false, "too few words for transit"},
      {"transit 1 M single 60", false, "destination group out of range (1 to 59) in transit: 60"},
      {"transit 0 M single 2", false, "group out of range (1 to 59) in transit: 0"},
      {"cohab_prob 1", false, "too few words for cohab_prob"},
      {"cohab_prob 1 Q", false, "Syntax error"},
      {"birthtarget 0 5", false, "group out of range (1 to 59) in birthtarget: 0"},
      {"transittarget 1 60 5", false, "destination group out of range"},
      {"transittarget 1 2", false, "too few words for transittarget"},
  };
  for (const Case& c : cases) {
    sim_ = make_sim();
    EXPECT_EQ(load_text("title\n" + c.lines + "\n"), c.accepted ? 0 : -1) << c.lines;
    std::string text = log();
    EXPECT_NE(text.find(c.log_text), std::string::npos) << c.lines << "\n" << text;
  }
}

TEST_F(RateSections, UpperAgesThatDoNotIncreaseRejectTheSection) {
  EXPECT_EQ(load_text("title\ndeath 1 M single\n10 0 0.01\n5 0 0.02\n200 0 0.5\n", "ages.sup"), -1);
  EXPECT_EQ(s().reader.last_error,
            "ages.sup line 4: Not a valid rate line: upper age 60 months does not exceed 120 "
            "months");
}

TEST_F(RateSections, UpperAgeOfAMonthLine) {
  ASSERT_EQ(load_text("title\ndivorce 2 F married\n1 6 0.1\n200 11 0.2\n"), 0);
  // 1 * 12 + 6 is 18 and 200 * 12 + 11 is 2411. An end past 2400 is kept as it is and needs no
  // completing block, so the second width is 2411 - 18 = 2393.
  expect_blocks(s().rates.rate_set[rate_index(2, 2, 1, 4)],
                {{18, 18, std::log(0.9)}, {2411, 2393, std::log(0.8)}});
}

// The second header starts a new chain. Had the old one stayed open, the second "200 0" would have
// been rejected for not exceeding 2400.
TEST_F(RateSections, SecondHeaderForASlotReplacesTheChain) {
  ASSERT_EQ(load_text("title\ndeath 1 M single\n200 0 0.1\ndeath 1 M single\n200 0 0.2\n"), 0);
  expect_blocks(s().rates.rate_set[rate_index(1, 3, 0, 1)], {{2400, 2400, std::log(0.8)}});
}

TEST_F(RateSections, OpenProbabilityTableIsClosedAtTheNextKeyword) {
  ASSERT_EQ(load_text("title\n"
                      "cohab_prob 2 M\n"
                      "20 0 0.3\n"
                      "40 0 -0.2\n"
                      "death 2 M single\n"
                      "200 0 0.1\n"
                      "cohab_prob 3 F\n"
                      "duration 1\n"),
            0);
  // The `death` header closes the first table and `duration` closes the second. The row "40 0"
  // ended at 480 months and is stretched to 2400, while the first row keeps its 240.
  const RateStore& st = s().rates;
  const age_table* t = st.cohab_probs[gs_index(2, 0)];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->upper_age, 240);
  ASSERT_NE(t->next, nullptr);
  EXPECT_EQ(t->next->upper_age, 2400);
  // A negative probability in a table is warned about but stored unchanged, unlike a negative
  // value in a rate line, which is read as 0.
  EXPECT_EQ(t->next->prob, -0.2);
  EXPECT_EQ(t->next->next, nullptr);
  // The rate line after the death header went to the death chain.
  expect_blocks(st.rate_set[rate_index(2, 3, 0, 1)], {{2400, 2400, std::log(0.9)}});
  // A table without rows becomes one row of probability 0.
  const age_table* empty = st.cohab_probs[gs_index(3, 1)];
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->upper_age, 2400);
  EXPECT_EQ(empty->prob, 0.0);
  EXPECT_EQ(empty->next, nullptr);

  std::string text = log();
  EXPECT_NE(text.find("WARNING: \"Rate table contains a negative probability\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("WARNING: Probability table ends at upper age 480; its last row now "
                      "reaches 2400\n"),
            std::string::npos);
  EXPECT_NE(text.find("WARNING: Probability table ends at upper age 0;"), std::string::npos);
}

// The list starts in 2000, so 1999 and -5 are skipped without an error. Only the value 8 for 2000
// is stored, in the first slot, which is why the last index is 0.
TEST_F(RateSections, KtListIgnoresYearsBeforeTheStart) {
  ASSERT_EQ(load_text("title\nlc_init 4 F 2000\nlc_k_start_list 4 F\n1999 9\n2000 8\n-5 1\n"), 0);
  EXPECT_EQ(s().lc.last_kt_index[gs_index(4, 1)], 0);
  EXPECT_EQ(s().lc.read_kt_vals[lc_month_index(4, 1, 0)], 8.0);
  EXPECT_EQ(s().reader.reading_kt_values, 1);  // open until `done`
}

// `run` closes the death section, so the same numbers at the start of the next portion belong to
// nothing and are rejected. The line count carries on across portions: the title is 0, `run` is 3
// and the rejected line is 4.
TEST_F(RateSections, NextPortionStartsWithNoChainOpen) {
  ASSERT_EQ(load_text("title\ndeath 1 M single\n100 0 0.1\nrun\n100 0 0.1\n"), 1);
  // Only the rates are emptied here. The reader keeps its position, so the next load resumes after
  // `run`.
  reset_rate_store(s().rates);
  EXPECT_EQ(load(s(), "sup.txt"), -1);
  EXPECT_NE(log().find("line:4 : Not a valid rate line"), std::string::npos);
}

}  // namespace
}  // namespace tamrel::testing

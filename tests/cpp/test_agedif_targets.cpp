#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "events/agedif_targets.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::TempDir;

int at(int group, int years) {
  return group * kAgeDiffSlots + years + 200;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(AgedifTargets, DefaultMeanAndSdGiveNormalTargetsThatSumToOne) {
  TempDir dir;
  auto s = make_sim();
  s->opt.agedif_marriage_mean[4] = 2.0f;
  s->opt.agedif_marriage_sd[4] = 3.0f;
  initialize_marriage_targets(*s);
  const auto& t = s->market.marriage_agetarget;
  double sum = 0.0;
  int best = -999;
  for (int y = -200; y < 200; ++y) {
    const double v = t[at(4, y)];
    if (y >= -9 && y <= 13) {
      EXPECT_GT(v, 0.0) << "y=" << y;
      sum += v;
      if (best == -999 || v > t[at(4, best)]) best = y;
    } else {
      EXPECT_EQ(v, -1.0) << "y=" << y;
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_EQ(best, 2);
  // The density is symmetric about the mean, so y and 4 - y share a target.
  EXPECT_DOUBLE_EQ(t[at(4, -3)], t[at(4, 7)]);
  // Row 0 carries the built-in 2/3 as well.
  EXPECT_DOUBLE_EQ(t[at(0, 2)], t[at(4, 2)]);
}

TEST(AgedifTargets, NegligibleRowStaysMinusOneEverywhere) {
  TempDir dir;
  auto s = make_sim();
  // A mean far past the table leaves nothing to normalise.
  s->opt.agedif_marriage_mean[7] = 300.0f;
  s->opt.agedif_marriage_sd[7] = 2.0f;
  initialize_marriage_targets(*s);
  for (int y = -200; y < 200; ++y) ASSERT_EQ(s->market.marriage_agetarget[at(7, y)], -1.0);
}

TEST(AgedifTargets, ScoreIsTargetMinusObservedShare) {
  TempDir dir;
  auto s = make_sim();
  person husband, wife;
  wife.group = 3;
  wife.birthdate = 1000;
  husband.birthdate = 1000 - 5 * 12;  // five years older
  s->market.marriage_agetarget[at(3, 5)] = 0.2;
  s->market.marriage_ageobs[at(3, 5)] = 10;
  s->market.marriage_tots[3] = 50;
  EXPECT_DOUBLE_EQ(distribution_score(*s, &husband, &wife), 0.2 - 10.0 / 51.0);
  EXPECT_NEAR(distribution_score(*s, &husband, &wife), 0.0039, 1e-4);

  // An age gap with a lower target and no unions yet beats the one above.
  husband.birthdate = 1000 - 6 * 12;
  s->market.marriage_agetarget[at(3, 6)] = 0.1;
  EXPECT_DOUBLE_EQ(distribution_score(*s, &husband, &wife), 0.1);
}

TEST(AgedifTargets, AdvantageTruncatesTowardZero) {
  TempDir dir;
  auto s = make_sim();
  person husband, wife;
  wife.group = 1;
  wife.birthdate = 600;
  for (int y = -4; y <= 4; ++y) s->market.marriage_agetarget[at(1, y)] = 0.01 * (y + 10);
  struct Case {
    int husband_older_by;  // months
    int years;
  } cases[] = {{30, 2}, {-30, -2}, {11, 0}, {-11, 0}, {12, 1}, {-12, -1}, {0, 0}};
  for (const Case& c : cases) {
    husband.birthdate = wife.birthdate - c.husband_older_by;
    EXPECT_DOUBLE_EQ(distribution_score(*s, &husband, &wife), 0.01 * (c.years + 10))
        << c.husband_older_by << " months";
  }
}

TEST(AgedifTargets, CouplesOutsideTheTableScoreAsNegligible) {
  TempDir dir;
  auto s = make_sim();
  initialize_marriage_targets(*s);
  person husband, wife;
  wife.group = 0;
  struct Case {
    int husband_birth;
    int wife_birth;
    int group;
  } cases[] = {
      {0, 200 * 12, 0},    // husband exactly 200 years older: k = 400
      {300 * 12, 0, 0},    // wife 300 years older: k < 0
      {0, 12, MAXGROUPS},  // group past the table
      {0, 12, -1},
  };
  for (const Case& c : cases) {
    husband.birthdate = c.husband_birth;
    wife.birthdate = c.wife_birth;
    wife.group = c.group;
    EXPECT_EQ(distribution_score(*s, &husband, &wife), -1.0);
  }
  // The last slot in range is still read from the table.
  husband.birthdate = 0;
  wife.birthdate = 199 * 12 + 11;
  wife.group = 2;
  s->market.marriage_agetarget[at(2, 199)] = 0.5;
  EXPECT_DOUBLE_EQ(distribution_score(*s, &husband, &wife), 0.5);
}

TEST(AgedifTargets, EvaluationTable) {
  TempDir dir;
  auto s = make_sim();
  s->rates.numgroups = 3;
  MarketState& m = s->market;
  std::fill(m.marriage_agetarget.begin(), m.marriage_agetarget.end(), -1.0);
  // Group 1: ten unions spread over three age gaps.
  m.marriage_agetarget[at(1, 2)] = 0.25;
  m.marriage_agetarget[at(1, 3)] = 0.70;
  m.marriage_agetarget[at(1, 4)] = 0.05;
  m.marriage_ageobs[at(1, 2)] = 3;
  m.marriage_ageobs[at(1, 3)] = 6;
  m.marriage_ageobs[at(1, -50)] = 1;
  m.marriage_tots[1] = 10;
  // Group 2: observations exactly on target.
  m.marriage_agetarget[at(2, 0)] = 1.0;
  m.marriage_ageobs[at(2, 0)] = 4;
  m.marriage_tots[2] = 4;
  // Group 3: no unions at all.
  m.marriage_agetarget[at(3, 1)] = 1.0;

  {
    FilePtr f = open_file("eval.txt", "w");
    evaluate_marmkt(*s, f.get());
  }
  const auto lines = lines_of(read_file("eval.txt"));
  ASSERT_EQ(lines.size(), 1u + 3 * 401);
  EXPECT_EQ(lines[0], "ageDiff\ttargetProp \tobservedProp\tE(mars)\tO(mars)\texcess\tO/E\tscore");
  auto line = [&](int group, int y) { return lines[1 + (group - 1) * 401 + y + 200]; };

  EXPECT_EQ(line(1, -200), "-200\t0.000000e+00\t0.000000e+00\t0\t0\t0\t0.000000\t-1.000000");
  // 0.25 x 10 = 2.5 expected unions, shown truncated.
  EXPECT_EQ(line(1, 2), "2\t2.500000e-01\t3.000000e-01\t2\t3\t1\t1.500000\t-0.022727");
  EXPECT_EQ(line(1, 3), "3\t7.000000e-01\t6.000000e-01\t7\t6\t-1\t0.857143\t0.154545");
  // Less than one union expected and none seen.
  EXPECT_EQ(line(1, 4), "4\t5.000000e-02\t0.000000e+00\t0\t0\t0\t0.000000\t0.050000");
  // A union at a negligible target: no expectation, so O/E is shown as 1.
  EXPECT_EQ(line(1, -50), "-50\t0.000000e+00\t1.000000e-01\t0\t1\t1\t1.000000\t-1.090909");
  EXPECT_EQ(line(1, 199), "199\t0.000000e+00\t0.000000e+00\t0\t0\t0\t0.000000\t-1.000000");

  EXPECT_EQ(lines[401], "Absolute sum of fract expected-observed in group 1:0.300000");
  EXPECT_EQ(line(2, 0), "0\t1.000000e+00\t1.000000e+00\t4\t4\t0\t1.000000\t0.200000");
  // Each group's sum starts afresh.
  EXPECT_EQ(lines[802], "Absolute sum of fract expected-observed in group 2:0.000000");

  // No unions: the observed share is 0/0.
  const std::string empty = line(3, 1);
  EXPECT_NE(empty.find("nan"), std::string::npos) << empty;
  EXPECT_EQ(empty.rfind("1\t1.000000e+00\t", 0), 0u) << empty;
  EXPECT_NE(lines[1203].find("nan"), std::string::npos) << lines[1203];
}

TEST(AgedifTargets, EvaluationScoreMatchesTheMarket) {
  TempDir dir;
  auto s = make_sim();
  s->rates.numgroups = 1;
  s->opt.agedif_marriage_mean[1] = 2.0f;
  s->opt.agedif_marriage_sd[1] = 3.0f;
  initialize_marriage_targets(*s);
  s->market.marriage_ageobs[at(1, 1)] = 7;
  s->market.marriage_tots[1] = 7;
  person husband, wife;
  wife.group = 1;
  wife.birthdate = 1200;
  husband.birthdate = 1200 - 12;
  {
    FilePtr f = open_file("eval.txt", "w");
    evaluate_marmkt(*s, f.get());
  }
  const auto lines = lines_of(read_file("eval.txt"));
  ASSERT_EQ(lines.size(), 402u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "\t%f", distribution_score(*s, &husband, &wife));
  const std::string& row = lines[1 + 201];
  EXPECT_EQ(row.substr(row.rfind('\t')), expected);
}

}  // namespace
}  // namespace tamrel

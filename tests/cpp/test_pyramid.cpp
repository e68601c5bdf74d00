/*
 * Builds small populations of known ages, writes the pyramid report to a file and compares its
 * text line by line. Ages are in months before a fixed current month, and the expected bars follow
 * from simple head counts: two letters for each whole percent of the living of that sex. A report
 * holds one 31-line pyramid for the whole population and one for each group, leaving out those
 * that lack living men or women. The row helpers use fixed offsets, so they read the first pyramid
 * in the lines they are given.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "reports/pyramid.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

using testing::make_sim;
using testing::read_file;
using testing::take_log;
using testing::TempDir;

// Late enough that even the oldest person added, aged 2000 months, has a positive birth month
// (1000).
constexpr int kMonth = 3000;

// A population of living (or dead) persons of given ages, counted in
// size_of_pop as the rest of the system would.
struct PyramidFixture {
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();

  PyramidFixture() {
    s->current_month = kMonth;
    s->current_segment = 1;
  }
  // Age is in months. The dead get a death month just before the current one and stay out of
  // size_of_pop, where element 0 is the whole population; a count of 0 adds nobody.
  void add(int sex, int age, int count = 1, int group = 1, bool alive = true) {
    for (int i = 0; i < count; ++i) {
      person& p = s->pop.persons.emplace_back();
      p.id = static_cast<int>(s->pop.persons.size());
      p.sex = sex;
      p.group = group;
      p.birthdate = kMonth - age;
      p.deathdate = alive ? 0 : kMonth - 1;
      if (alive) {
        s->pop.size_of_pop[0]++;
        s->pop.size_of_pop[group]++;
      }
    }
  }
  std::string run() {
    {
      // The inner block closes the file before it is read back; otherwise buffered output could be
      // absent from the text.
      FilePtr f = open_file("out.pyr", "w");
      population_pyramid(*s, f.get());
    }
    return read_file("out.pyr");
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string rep(int n, char c) {
  return std::string(static_cast<size_t>(n), c);
}

// Row of band b (26 down to 4) in the lines of the first pyramid.
const std::string& band_row(const std::vector<std::string>& lines, int b) {
  // Five lines come first: two blank, two of title and the column heading. Band 26 is therefore at
  // index 5 and band 4 at index 27.
  return lines.at(5 + (26 - b));
}
const std::string& bottom_row(const std::vector<std::string>& lines) {
  // Bands 1 to 3, the ages under five years, share this one row, directly below band 4.
  return lines.at(28);
}

const std::string kEmptyRow = rep(39, ' ') + "|" + rep(39, ' ');

TEST(Pyramid, WholeLayoutOfOnePyramid) {
  PyramidFixture fx;
  // Men (20): 5 percent in each of bands 1, 2, 3; 20 percent aged 20 years;
  // 65 percent aged 60 years.
  fx.add(0, 1);
  // From five years on, the band is age / 60 + 3 in whole numbers: 240 months gives band 7, 720
  // gives 15 and 1439 gives 26.
  fx.add(0, 6);
  fx.add(0, 24);
  fx.add(0, 240, 4);
  fx.add(0, 720, 13);
  // Women (20): 5 percent newborn, 10 percent aged 3 months, 85 percent in
  // the top band.
  fx.add(1, 0);
  fx.add(1, 3, 2);
  fx.add(1, 1439, 17);
  // The whole population and group 1 are the same people: two pyramids.
  const std::string text = fx.run();
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u * 31);

  std::vector<std::string> expected;
  expected.push_back("");
  expected.push_back("");
  expected.push_back("Population Pyramid at the start of simulation Month: 3000  ");
  expected.push_back("             All groups :Total Population: 40 ");
  expected.push_back(
      "---------------MALE--------------------|--------------FEMALE-------------------");
  for (int b = 26; b >= 4; --b) {
    std::string male = rep(39, ' ');
    std::string female = rep(39, ' ');
    // A bar longer than the 39 columns of its half is not cut to fit: it loses its padding and
    // pushes the rest of the row to the right, up to 80 letters. Here 85 percent would need 170.
    if (b == 26) female = rep(80, 'F');
    if (b == 15) male = rep(80, 'M');
    if (b == 7) male = rep(40, 'M');  // exactly 20 percent: no blank left
    expected.push_back(male + "|" + female);
  }
  // The oldest of the three bands lies next to the axis and the newborns farthest out, so the two
  // halves mirror each other. Among the women, 10 percent aged 3 months gives 20 letters f and 5
  // percent newborn gives 10 letters i.
  expected.push_back(rep(9, ' ') + rep(10, 'i') + rep(10, 'm') + rep(10, 'M') + "|" + rep(20, 'f') +
                     rep(10, 'i') + rep(9, ' '));
  expected.push_back(
      "   ------+---------+---------+---------+---------+---------+---------+------");
  expected.push_back(
      "         15        10         5         0         5        10        15        ");
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

  EXPECT_EQ(lines[34], "             Group: 1  Total Population: 40 ");
  for (size_t i = 4; i < expected.size(); ++i) EXPECT_EQ(lines[31 + i], expected[i]) << i;
  // The numbers line starts with the blank left over from the scale line.
  EXPECT_NE(text.find("------\n         15"), std::string::npos);
}

// A pyramid needs at least one living man and one living woman in the set it covers. The whole
// population is tested in the same way as a group, so it can be printed when no single group
// qualifies, as in the last case.
TEST(Pyramid, SkipsGroupsWithoutBothSexes) {
  struct Case {
    const char* what;
    void (*build)(PyramidFixture&);
    int pyramids;
  } cases[] = {
      {"men only: not even the whole population", [](PyramidFixture& fx) { fx.add(0, 300, 5, 1); },
       0},
      {"women all dead",
       [](PyramidFixture& fx) {
         fx.add(0, 300, 5, 1);
         fx.add(1, 300, 5, 1, false);
       },
       0},
      {"group 2 has one sex only",
       [](PyramidFixture& fx) {
         fx.add(0, 300, 5, 1);
         fx.add(1, 300, 5, 1);
         fx.add(1, 300, 5, 2);
       },
       2},
      {"sexes split across groups",
       [](PyramidFixture& fx) {
         fx.add(0, 300, 5, 3);
         fx.add(1, 300, 5, 4);
       },
       1},
  };
  for (const Case& c : cases) {
    PyramidFixture fx;
    c.build(fx);
    const std::string text = fx.run();
    size_t n = 0;
    for (size_t pos = text.find("Population Pyramid"); pos != std::string::npos;
         pos = text.find("Population Pyramid", pos + 1)) {
      ++n;
    }
    EXPECT_EQ(n, static_cast<size_t>(c.pyramids)) << c.what;
    if (c.pyramids == 0) {
      EXPECT_EQ(text, "") << c.what;
    }
    if (c.pyramids == 2) {
      EXPECT_NE(text.find("Group: 1  "), std::string::npos);
      EXPECT_EQ(text.find("Group: 2"), std::string::npos);
    }
  }
}

TEST(Pyramid, BarWidths) {
  // 100 men, 10 aged 5 to 9 years; 20 women, 5 of them (25 percent) aged 30.
  PyramidFixture fx;
  fx.add(0, 5 * 12, 5);
  // 60 and 119 months are the two ends of band 4, so the two lots of five men add up to 10
  // percent, or 20 letters.
  fx.add(0, 9 * 12 + 11, 5);
  fx.add(0, 600, 90);
  fx.add(1, 30 * 12, 5);
  fx.add(1, 1000, 15);
  const auto lines = lines_of(fx.run());
  EXPECT_EQ(band_row(lines, 4), rep(19, ' ') + rep(20, 'M') + "|" + rep(39, ' '));
  EXPECT_EQ(band_row(lines, 9), rep(39, ' ') + "|" + rep(50, 'F'));
  // 90 percent of the men: capped at 80 letters.
  EXPECT_EQ(band_row(lines, 600 / 60 + 3), rep(80, 'M') + "|" + rep(39, ' '));
  // 75 percent of the women, capped too.
  EXPECT_EQ(band_row(lines, 1000 / 60 + 3), rep(39, ' ') + "|" + rep(80, 'F'));
  EXPECT_EQ(band_row(lines, 5), kEmptyRow);
}

TEST(Pyramid, PercentagesAreTruncated) {
  // 3 of 7 men is 42.86 percent: 42 percent, 84 letters capped at 80; 1 of 7
  // is 14 percent, 28 letters; 1 of 3 women is 33 percent, 66 letters.
  PyramidFixture fx;
  fx.add(0, 100, 3);
  fx.add(0, 200, 1);
  fx.add(0, 300, 3);
  fx.add(1, 200, 1);
  fx.add(1, 500, 2);
  const auto lines = lines_of(fx.run());
  // 200 / 60 + 3 is band 6. The men's 28 letters leave 11 blanks, while the women's 66 exceed the
  // half and have no padding.
  EXPECT_EQ(band_row(lines, 200 / 60 + 3), rep(11, ' ') + rep(28, 'M') + "|" + rep(66, 'F'));
  EXPECT_EQ(band_row(lines, 500 / 60 + 3), rep(39, ' ') + "|" + rep(80, 'F'));
  EXPECT_EQ(band_row(lines, 300 / 60 + 3), rep(80, 'M') + "|" + rep(39, ' '));
}

// The three bars are drawn apart only if their letters total at most 38. Widths are even, so the
// next total is 40, and then the half is filled with 39 capitals. A single band above 40 percent
// also puts an arrow in the outermost column, leaving 38 letters; exactly 40 percent does not.
TEST(Pyramid, BottomRowLettersAndMarkers) {
  struct Case {
    const char* what;
    int men[3];    // aged 0, 5 and 30 months (bands 1, 2, 3)
    int women[3];  // same
    int older;     // of each sex, aged 40 years
    std::string row;
  } cases[] = {
      {"newborns and infants",
       {1, 1, 2},
       {2, 1, 1},
       46,
       rep(23, ' ') + rep(4, 'i') + rep(4, 'm') + rep(8, 'M') + "|" + rep(4, 'F') + rep(4, 'f') +
           rep(8, 'i') + rep(23, ' ')},
      {"a sum of exactly 38 still fits",
       {19, 0, 0},
       {0, 0, 19},
       81,
       " " + rep(38, 'i') + "|" + rep(38, 'F') + " "},
      {"a sum above 38 fills the half",
       {10, 10, 0},
       {0, 10, 10},
       80,
       rep(39, 'M') + "|" + rep(39, 'F')},
      {"more than 40 percent in one band",
       {41, 0, 0},
       {0, 0, 41},
       59,
       "<" + rep(38, 'M') + "|" + rep(39, 'F') + ">"},
      {"exactly 40 percent is no overflow",
       {2, 0, 0},
       {0, 2, 0},
       3,
       rep(39, 'M') + "|" + rep(39, 'F')},
  };
  for (const Case& c : cases) {
    PyramidFixture fx;
    const int ages[3] = {0, 5, 30};
    for (int b = 0; b < 3; ++b) {
      fx.add(0, ages[b], c.men[b]);
      fx.add(1, ages[b], c.women[b]);
    }
    // The older persons fall in band 11, off the bottom row, and only set the totals. In the first
    // case 1 + 1 + 2 + 46 makes 50 men, so one man is 2 percent, or 4 letters.
    fx.add(0, 480, c.older);
    fx.add(1, 480, c.older);
    const auto lines = lines_of(fx.run());
    EXPECT_EQ(bottom_row(lines), c.row) << c.what;
  }
}

TEST(Pyramid, OnlyBabyBoys) {
  // 10 boys under 2 months are all the men: the bottom half overflows.
  PyramidFixture fx;
  fx.add(0, 0, 5);
  fx.add(0, 1, 5);
  fx.add(1, 600, 4);
  const auto lines = lines_of(fx.run());
  EXPECT_EQ(bottom_row(lines), "<" + rep(38, 'M') + "|" + rep(39, ' '));
}

TEST(Pyramid, InfantBandBoundaries) {
  // Ages 0 and 1 go to band 1, 2 and 11 to band 2, 12 and 59 to band 3, 60 to band 4.
  struct Case {
    int age;
    std::string male_bottom;
    bool band4;
  } cases[] = {
      {0, rep(19, ' ') + rep(20, 'i'), false},
      {1, rep(19, ' ') + rep(20, 'i'), false},
      {2, rep(19, ' ') + rep(20, 'm'), false},
      {11, rep(19, ' ') + rep(20, 'm'), false},
      {12, rep(19, ' ') + rep(20, 'M'), false},
      {59, rep(19, ' ') + rep(20, 'M'), false},
      {60, rep(39, ' '), true},
  };
  for (const Case& c : cases) {
    PyramidFixture fx;
    fx.add(0, c.age);
    // Nine older men make the one under test 10 percent, hence 20 letters, and the woman is needed
    // for a pyramid to be printed at all.
    fx.add(0, 600, 9);
    fx.add(1, 600, 1);
    const auto lines = lines_of(fx.run());
    EXPECT_EQ(bottom_row(lines).substr(0, 39), c.male_bottom) << "age " << c.age;
    // The comparison is itself compared with the flag, so band 4 must hold the bar at age 60 and
    // must not hold it at any younger age.
    EXPECT_EQ(band_row(lines, 4).substr(0, 39) == rep(19, ' ') + rep(20, 'M'), c.band4)
        << "age " << c.age;
  }
}

TEST(Pyramid, VeryOldGoToTheTopBandWithAWarning) {
  PyramidFixture fx;
  fx.add(0, 1439);
  fx.s->pop.persons.back().id = 71;
  // 1440 / 60 + 3 would be band 27, one past the top, so she is counted in band 26 and a warning
  // is logged. Age 1439 is the last that fits without one. The ids are set by hand to make the
  // person recognisable in the log.
  fx.add(1, 1440, 1, 5);
  fx.s->pop.persons.back().id = 72;
  fx.add(1, 2000, 1, 5, false);  // the dead are not looked at
  const auto lines = lines_of(fx.run());
  EXPECT_EQ(band_row(lines, 26), rep(80, 'M') + "|" + rep(80, 'F'));
  const std::string log = take_log(*fx.s);
  EXPECT_EQ(log, "WARNING: person 72 lived too long check group 5 mortality rates\n");
}

// The title names the segment before the current one, except in segment 1, where none has ended.
// The number is padded to two columns, so one digit is followed by two blanks and "11" by one.
TEST(Pyramid, TitleNamesTheSegmentJustEnded) {
  struct Case {
    int segment;
    const char* title;
  } cases[] = {
      {1, "Population Pyramid at the start of simulation Month: 3000  "},
      {3, "Population Pyramid at the end of Segment 2  Month: 3000  "},
      {12, "Population Pyramid at the end of Segment 11 Month: 3000  "},
  };
  for (const Case& c : cases) {
    PyramidFixture fx;
    fx.s->current_segment = c.segment;
    fx.add(0, 300);
    fx.add(1, 300);
    EXPECT_EQ(lines_of(fx.run()).at(2), c.title);
  }
}

TEST(Pyramid, CallsAppendAndRecount) {
  PyramidFixture fx;
  fx.add(0, 300);
  fx.add(1, 300);
  FilePtr f = open_file("out.pyr", "w");
  population_pyramid(*fx.s, f.get());
  fx.s->current_segment = 2;
  // Their age goes from 300 to 420 months, which moves them from band 8 to band 10.
  fx.s->current_month += 120;  // ten years on, both in the next band but one
  population_pyramid(*fx.s, f.get());
  f.reset();
  const auto lines = lines_of(read_file("out.pyr"));
  ASSERT_EQ(lines.size(), 4u * 31);
  EXPECT_EQ(band_row(lines, 8), rep(80, 'M') + "|" + rep(80, 'F'));
  // Each call writes two pyramids, 62 lines, so the second call's output starts at index 62.
  // Copying it from there lets the row helpers work on it. An empty band 8 in it shows that no
  // counts are carried over from the first call.
  const std::vector<std::string> second(lines.begin() + 62, lines.end());
  EXPECT_EQ(second[2], "Population Pyramid at the end of Segment 1  Month: 3120  ");
  EXPECT_EQ(band_row(second, 10), rep(80, 'M') + "|" + rep(80, 'F'));
  EXPECT_EQ(band_row(second, 8), kEmptyRow);
}

}  // namespace
}  // namespace tamrel

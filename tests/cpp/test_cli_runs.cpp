// Whole runs of the command-line program on small inputs: segment bookkeeping,
// numbered files, censuses and the stops of start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The tests run the program on a population of four persons, or on files that are read and written
// straight back, and check the log, the numbered files and the final ones. Without birth rates the
// number of person lines stays fixed, since the dead keep their lines, so plain line counts are
// enough. The simulation starts at month 1201, and the months expected in the log are worked out
// from there. The round trips at the end use zero segments, so that only the reader and the writer
// touch the data.
const char* const kDeathRates =
    "death 1 M single\n100 0 0.001\n200 0 0.5\n"
    "death 1 F single\n100 0 0.001\n200 0 0.5\n";

// Runs the command-line program with a quiet console; its exit status.
int run_cli(const std::string& args, std::string* err = nullptr) {
  // A caller that expects success can leave `err` null; the error text is then dropped.
  testing::CliResult r = testing::run_cli("--console-log-level 50 " + args);
  if (err != nullptr) *err = r.err;
  return r.status;
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search goes on one character after the last match, so overlapping matches count too. With
  // "\n" as the piece the result is the number of complete lines.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class CliRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(fixture("driver/tiny.opop"), "tiny.opop"); }
  std::string log(const std::string& sup) {
    // The seed is part of the directory name and fixed at 1 here, so this finds the log only of
    // runs started with seed 1.
    return read_file("sim_results_" + sup + "_1_/logfile.log");
  }
  TempDir dir_;
};

TEST_F(CliRun, SegmentWithoutDurationRunsNoMonth) {
  write_file("nodur.sup", std::string("* x\nsegments 2\ninput_file tiny\n") + kDeathRates +
                              "run\nduration 12\n" + kDeathRates);
  ASSERT_EQ(run_cli("nodur.sup 1"), 0);
  std::string text = log("nodur.sup");
  EXPECT_NE(text.find("ERROR: length of segment not specified\n"), std::string::npos) << text;
  // The month given is the next one to simulate. The first segment runs none and stays at 1201;
  // the second runs 12 and ends at 1213.
  EXPECT_NE(text.find("segment 1/2 complete at month 1201 "), std::string::npos) << text;
  EXPECT_NE(text.find("segment 2/2 complete at month 1213 "), std::string::npos) << text;
}

// A negative probability on a rate line is warned about and read as 0: the
// person aged one month, whose first year it covers, is filed in a month to come.
TEST_F(CliRun, NegativeRateIsNoHazard) {
  const std::string rates =
      "death 1 M single\n1 0 -0.000001\n200 0 0.5\n"
      "death 1 F single\n1 0 -0.000001\n200 0 0.5\n";
  write_file("neg.sup", "* x\nsegments 1\ninput_file tiny\nduration 3\n" + rates);
  std::string err;
  ASSERT_EQ(run_cli("neg.sup 1", &err), 0) << err;
  std::string text = log("neg.sup");
  EXPECT_NE(text.find("\"Rate file contains a negative rate\""), std::string::npos) << text;
}

// Chains that run to 2411 months: a newborn's event still falls within 2399
// months, never in the month of birth.
TEST_F(CliRun, ChainsPastTheLastAgeDoNotWrapToThePresent) {
  std::string rates;
  for (const char* sex : {"M", "F"}) {
    for (const char* event : {"death", "marriage"}) {
      // Ages are in years and months: 199 11 is month 2399 and 200 11 is month 2411. The rate is
      // zero up to the first, so an event can only be drawn from the last 12 months of the chain.
      rates += std::string(event) + " 1 " + sex + " single\n199 11 0\n200 11 0.2\n";
    }
  }
  // Each parity from 0 to 9 gets a rate, so that a woman goes on bearing children as her count
  // rises and the run yields enough newborns to check.
  for (int parity = 0; parity <= 9; ++parity) {
    rates += "birth 1 F single " + std::to_string(parity) + "\n200 0 0.03\n";
  }
  write_file("wrap.sup", "* x\nsegments 1\ninput_file tiny\nduration 60\n" + rates);
  std::string err;
  ASSERT_EQ(run_cli("wrap.sup 1", &err), 0) << err;
  std::istringstream pop(read_file("sim_results_wrap.sup_1_/result.opop"));
  int born = 0;
  for (std::string line; std::getline(pop, line);) {
    std::istringstream fields(line);
    // Fields are counted from 0: 4 is the birth month, 10 the latest union and 12 the death month,
    // where 0 means none. The fractional multiplier comes last, so reading only its whole part
    // disturbs no other field.
    long v[14] = {};
    for (long& x : v) fields >> x;
    // Persons of the initial population were born by month 1200; only those born during the run
    // are checked.
    if (v[4] <= 1200) continue;
    ++born;
    EXPECT_EQ(v[12], 0) << "newborn died: " << line;
    EXPECT_EQ(v[10], 0) << "newborn married: " << line;
  }
  // Guards against an empty check: with no births the loop would pass without testing anything.
  EXPECT_GT(born, 5);
}

TEST_F(CliRun, ExtinctionIsReportedOncePerSegmentAndTheRunGoesOn) {
  // A probability of 1 for all ages kills everyone in the first segment. The second then starts
  // with nobody alive, yet still counts its three months: 1201 + 3 + 3 = 1207.
  std::string certain_death = "death 1 M single\n200 0 1\ndeath 1 F single\n200 0 1\n";
  write_file("die.sup", "* x\nsegments 2\ninput_file tiny\nduration 3\n" + certain_death +
                            "run\nduration 3\n");
  ASSERT_EQ(run_cli("die.sup 1"), 0);
  std::string text = log("die.sup");
  EXPECT_EQ(count(text, "Population exhausted during current segment\n"), 2u) << text;
  EXPECT_NE(text.find("segment 2/2 complete at month 1207 "), std::string::npos);
  std::string persons = read_file("sim_results_die.sup_1_/result.opop");
  // The dead stay in the final file, so all four persons are still listed.
  EXPECT_EQ(count(persons, "\n"), 4u);
}

TEST_F(CliRun, NumberedFilesForEverySegmentButTheLast) {
  write_file("num.sup",
             std::string("* x\nsegments 2\ninput_file tiny\nduration 12\nwrite_output 1\n") +
                 kDeathRates + "run\nduration 12\nwrite_output 1\n" + kDeathRates);
  ASSERT_EQ(run_cli("num.sup 1"), 0);
  const std::string out = "sim_results_num.sup_1_/";
  EXPECT_EQ(count(read_file(out + "result.opop1"), "\n"), 4u);
  EXPECT_TRUE(fs::exists(out + "result.opop2"));
  // The last segment's numbered file is created but left empty, as its population goes to
  // result.opop.
  EXPECT_EQ(read_file(out + "result.opop2"), "");
  EXPECT_EQ(count(read_file(out + "result.opop"), "\n"), 4u);
}

TEST_F(CliRun, CensusYearsFollowTheFirstYearAcrossSegments) {
  write_file("cen.sup",
             std::string("* x\nsegments 2\nfirstyear 2000\ninput_file tiny\nduration 24\n"
                         "take_census 1\n") +
                 kDeathRates + "run\nduration 12\ntake_census 1\n" + kDeathRates);
  ASSERT_EQ(run_cli("cen.sup 1"), 0);
  const std::string out = "sim_results_cen.sup_1_/";
  std::string first = read_file(out + "result.stat1");
  std::string second = read_file(out + "result.stat2");
  EXPECT_EQ(count(first, "\n"), 8u);
  EXPECT_EQ(first.rfind("AGED:MALE 2000 SELF ", 0), 0u) << first;
  EXPECT_NE(first.find("AGED:MALE 2001 SELF "), std::string::npos);
  // The first segment's 24 months cover 2000 and 2001, so the second has to open with 2002. If the
  // years were counted anew for each segment, it would open with 2000 again.
  EXPECT_EQ(second.rfind("AGED:MALE 2002 SELF ", 0), 0u) << second;
  EXPECT_NE(second.find("CHILD:FEMALE 2002 SELF "), std::string::npos);
}

TEST_F(CliRun, MarriedPersonWithoutUnionFileStops) {
  std::string persons = read_file("tiny.opop");
  // The twelfth number, 4, is the married status. There is no tiny.omar beside this file, so the
  // union the status implies can't be looked up.
  write_file("tiny.opop", persons + "5 0 1 0 1000 0 0 0 0 0 0 4 0 0.0\n");
  write_file("wed.sup",
             std::string("* x\nsegments 1\nduration 1\ninput_file tiny\n") + kDeathRates);
  std::string err;
  EXPECT_EQ(run_cli("wed.sup 1", &err), 1);
  EXPECT_NE(err.find("No one in initial .opop can be married if you do not supply an initial "
                     ".omar file. Duhhhhh.\n...Exiting"),
            std::string::npos)
      << err;
}

TEST_F(CliRun, MissingPopulationFileStops) {
  write_file("nopop.sup", "* x\nsegments 1\nduration 1\ninput_file nothere\n");
  std::string err;
  EXPECT_EQ(run_cli("nopop.sup 1", &err), 1);
  EXPECT_NE(err.find("can't open initial pop file; can't simulate: nothere.opop"),
            std::string::npos)
      << err;
}

TEST_F(CliRun, ProgressLineEveryHundredMonths) {
  write_file("long.sup",
             std::string("* x\nsegments 1\nduration 250\ninput_file tiny\n") + kDeathRates);
  ASSERT_EQ(run_cli("long.sup 1"), 0);
  std::string text = log("long.sup");
  // Months 1201 to 1450 contain two multiples of 100. The leading newline restricts the count to
  // lines that begin with the word.
  EXPECT_EQ(count(text, "\nmonth:"), 2u) << text;
  EXPECT_NE(text.find("month: 1300 PopLive:"), std::string::npos);
  EXPECT_NE(text.find("month: 1400 PopLive:"), std::string::npos);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// run_cli is visible here because this block reopens the same unnamed namespace of the file.
TEST(CliRoundTrip, ZeroSegmentsWriteTheInitialPopulationBack) {
  testing::TempDir dir;
  const std::string extdata = std::string(TAMREL_SOURCE_DIR) + "/inst/extdata/";
  for (const char* name : {"example.opop", "example.omar"}) {
    std::filesystem::copy_file(extdata + name, name);
  }
  testing::write_file("zero.sup", "* read and write back\nsegments 0\ninput_file example\n");
  ASSERT_EQ(run_cli("zero.sup 1"), 0);
  const std::string out = "sim_results_zero.sup_1_/";
  // Women whose multiplier is 0 in the input draw a new one when read; every
  // other byte comes back as it went in.
  std::istringstream written(testing::read_file(out + "result.opop"));
  std::istringstream given(testing::read_file("example.opop"));
  std::string w;
  std::string g;
  size_t lines = 0;
  // The columns before the multiplier add up to this: 12 + 3 + 5 + 5 + 8 = 33, five of 13 make 98,
  // then 8 + 3 + 8 gives 117.
  const size_t fmult_column = 117;
  while (std::getline(given, g)) {
    ASSERT_TRUE(std::getline(written, w)) << "missing line " << lines + 1;
    ++lines;
    // Character 14 is the last one of the sex column, where 1 is a woman. A man's zero multiplier
    // is not drawn again, so his line must match in full.
    bool redrawn = g.substr(fmult_column) == "  0.000000" && g[14] == '1';
    EXPECT_EQ(w.substr(0, fmult_column), g.substr(0, fmult_column)) << "line " << lines;
    if (!redrawn) {
      EXPECT_EQ(w, g) << "line " << lines;
    }
  }
  // The output must not hold more persons than the input either.
  EXPECT_FALSE(std::getline(written, w));
  EXPECT_GT(lines, 5000u);
  EXPECT_EQ(testing::read_file(out + "result.omar"), testing::read_file("example.omar"));
}

// Values that fill their column, in the layout R's writers use (a blank
// before such a value): the engine reads them and writes the same bytes back.
TEST(CliRoundTrip, ValuesFillingTheirColumnsComeBackByteForByte) {
  testing::TempDir dir;
  char line[400];
  std::string pop;
  const std::string zeros = "            0            0            0            0            0";
  // 12345678 has eight digits and fills its column of eight, so a blank goes in front to keep it
  // apart from the number before it. The line grows by one character, which means the reader can't
  // rely on fixed positions.
  std::snprintf(line, sizeof line, "%12d%3d%5d%5d%8d%s %d%3d%8d %s\n", 1, 1, 1, 0, 100,
                zeros.c_str(), 12345678, 4, 0, "150.000000");
  pop += line;
  std::snprintf(line, sizeof line, "%12d%3d%5d%5d%8d%s %d%3d%8d %s\n", 2, 0, 1, 0, 90,
                zeros.c_str(), 12345678, 4, 0, "100.500000");
  pop += line;
  std::snprintf(line, sizeof line, "%12d%3d%5d%5d%8d%s%8d%3d %d%10s\n", 3, 0, 1, 0, 80,
                zeros.c_str(), 0, 1, 12345678, "0.500000");
  pop += line;
  // The union's number is the one that both married persons carry above. All three multipliers are
  // nonzero, so none is drawn again and the files can be compared whole.
  const std::string mar =
      "12345678            1            2 12345600       0  16       0       0 \n";
  testing::write_file("wide.opop", pop);
  testing::write_file("wide.omar", mar);
  testing::write_file("wide.sup", "* read and write back\nsegments 0\ninput_file wide\n");
  ASSERT_EQ(run_cli("wide.sup 1"), 0);
  EXPECT_EQ(testing::read_file("sim_results_wide.sup_1_/result.opop"), pop);
  EXPECT_EQ(testing::read_file("sim_results_wide.sup_1_/result.omar"), mar);
}

}  // namespace
}  // namespace tamrel

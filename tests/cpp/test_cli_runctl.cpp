// Run control seen from the command line: output names fixed at start-up,
// results of earlier runs, inputs that outputs must not replace, the
// messages of start-up stops, seeds, and refusing `execute` lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/errors.h"
#include "output/output_names.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::fixture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The tests put small .sup inputs together, run the program on them and judge it by exit status,
// error text and the files it leaves; one test calls publish_output directly instead. The inputs
// are built from a short header, segment() and these rates, so the line numbers expected in
// messages depend on the exact layout of the pieces. Where a test runs the program more than once
// in its directory, the order of the runs matters, because a later run meets what an earlier one
// left.
const std::string kRates =
    "death 1 M single\n100 0 0.001\n200 0 0.5\n"
    "death 1 F single\n100 0 0.001\n200 0 0.5\n";

// One segment of `months` on the tiny population, `extra` lines first.
std::string segment(const std::string& extra, int months = 12) {
  // Adds one line for the duration and six for the rates, so `extra` must be empty or end in a
  // newline. No `run` line is added: callers with two segments put it between the portions
  // themselves.
  return extra + "duration " + std::to_string(months) + "\n" + kRates;
}

// `args` starts with any further options, then the .sup name, the seed and, if wanted, the COMPAT
// value. The quiet console matters to the test that expects the error text to begin with the stop
// message.
CliResult run_quiet(const std::string& args) {
  return testing::run_cli("--console-log-level 50 " + args);
}

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class RunControl : public ::testing::Test {
 protected:
  // dir_ is constructed before SetUp runs, so this relative name, like those in the tests, is used
  // only once the temporary directory exists.
  void SetUp() override { fs::copy_file(fixture("driver/tiny.opop"), "tiny.opop"); }
  TempDir dir_;
};

TEST_F(RunControl, OutputFileInALaterPortionStopsTheRun) {
  write_file("late.sup", "* x\nsegments 2\ninput_file tiny\n" +
                             segment("write_output 1\ntake_census 1\n") + "run\n" +
                             segment("output_file other\nwrite_output 1\ntake_census 1\n"));
  CliResult r = run_quiet("late.sup 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "late.sup line 14: output_file after the first portion")) << r.err;
  // Nothing may appear under the second name, and the final file under the first name is missing
  // too, because the run stops before its results are published.
  EXPECT_FALSE(fs::exists("other.opop1"));
  EXPECT_FALSE(fs::exists("other.stat2"));
  EXPECT_FALSE(fs::exists("sim_results_late.sup_1_/result.opop"));

  // In the first portion the name is taken for every output.
  write_file("early.sup",
             "* x\nsegments 1\noutput_file mine\ninput_file tiny\n" + segment("take_census 1\n"));
  ASSERT_EQ(run_quiet("early.sup 1").status, 0);
  for (const char* name : {"mine.opop", "mine.omar", "mine.pyr", "mine.stat1"}) {
    EXPECT_TRUE(fs::exists(name)) << name;
  }
  // Final files carry the suffix .part until they are complete, so a finished run must leave none
  // behind.
  EXPECT_FALSE(fs::exists("mine.opop.part"));
}

TEST_F(RunControl, MissingPartialFinalFileIsAnError) {
  auto sim = testing::make_sim();
  sim->files.pop_out_name = "gone.opop";
  // With this flag set, publish_output expects gone.opop.part on disk. The test never creates it,
  // so publishing the final name has to throw a Stop that names the missing file.
  sim->files.finals_partial = true;
  sim->files.pop_out_name_seg = "gone.opop3";
  std::string message = "no stop";
  try {
    publish_output(*sim, "gone.opop");
  } catch (const Stop& e) {
    message = e.what();
  }
  EXPECT_TRUE(has(message, "gone.opop.part")) << message;
  publish_output(*sim, "gone.opop3");  // numbered files are written under their own names
}

TEST_F(RunControl, AnErrorInAnIncludedFileStopsTheRun) {
  const struct {
    std::string included;
    std::string where;
  } cases[] = {
      {"* inc\nbogus 1\n", "inc.txt line 2: Syntax error"},
      {"* inc\nduration 3\nrun\n", "inc.txt line 3: run is not allowed in an included file"},
  };
  for (const auto& c : cases) {
    write_file("inc.txt", c.included);
    write_file("inc.sup", "* x\nsegments 1\ninput_file tiny\ninclude inc.txt\n" + segment(""));
    CliResult r = run_quiet("inc.sup 1");
    EXPECT_EQ(r.status, 1) << c.where;
    EXPECT_TRUE(has(r.err, "can't load rate file! Stopping Simulation. " + c.where)) << r.err;
  }
}

TEST_F(RunControl, NoResultOfAnEarlierRunStays) {
  const std::string out = "sim_results_same.sup_1_/";
  write_file("same.sup", "* x\nsegments 2\ninput_file tiny\n" +
                             segment("write_output 1\ntake_census 1\n") + "run\n" +
                             segment("write_output 1\ntake_census 1\n"));
  ASSERT_EQ(run_quiet("same.sup 1").status, 0);
  for (const char* name : {"result.stat1", "result.stat2", "result.opop1", "result.omar2"}) {
    // Without this check the later tests for absence would also pass if the first run had written
    // no numbered files at all.
    ASSERT_TRUE(fs::exists(out + name)) << name;
  }
  write_file(out + "result.opop.part", "left by an interrupted run\n");
  write_file(out + "keep.opop1", "not a result name\n");

  // The same .sup name and seed lead to the same output directory. This run has one segment and
  // asks for neither numbered output nor a census, so a numbered file found afterwards can only
  // come from the first run.
  write_file("same.sup", "* x\nsegments 1\ninput_file tiny\n" + segment(""));
  ASSERT_EQ(run_quiet("same.sup 1").status, 0);
  for (const char* name : {"result.stat1", "result.stat2", "result.opop1", "result.opop2",
                           "result.omar1", "result.otx1", "result.opop.part"}) {
    EXPECT_FALSE(fs::exists(out + name)) << name;
  }
  // keep.opop1 ends like a numbered result but has another stem, which shows that the clean-up
  // goes by the whole name and not by the ending.
  for (const char* name : {"result.opop", "result.pyr", "keep.opop1", "logfile.log"}) {
    EXPECT_TRUE(fs::exists(out + name)) << name;
  }
}

TEST_F(RunControl, OutputNamedLikeTheInputIsRefused) {
  const std::string persons = read_file("tiny.opop");
  // The directory has to exist for sub/../tiny to resolve to the input file, and the last case of
  // this test writes its results into it.
  fs::create_directory("sub");
  // Three spellings of one file: comparing the names as plain text would catch only the first.
  for (const std::string output : {"tiny", "./tiny", "sub/../tiny"}) {
    write_file("clash.sup",
               "* x\nsegments 1\ninput_file tiny\noutput_file " + output + "\n" + segment(""));
    CliResult r = run_quiet("clash.sup 1");
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_TRUE(has(r.err, "The input file tiny.opop would be replaced by the results of this run"))
        << r.err;
    EXPECT_EQ(read_file("tiny.opop"), persons) << output;
  }
  // Another directory, or a name that only starts alike, is no clash.
  write_file("apart.sup", "* x\nsegments 1\ninput_file tiny\noutput_file sub/tiny\n" + segment(""));
  EXPECT_EQ(run_quiet("apart.sup 1").status, 0);
  EXPECT_EQ(read_file("tiny.opop"), persons);
}

TEST_F(RunControl, StopsBeginWithTheirOwnMessage) {
  const struct {
    std::string name;
    std::string sup;
    // Called after the .sup file is written and before the program starts. It prepares what the
    // run trips over, such as a directory standing where a file is to be opened, or a population
    // file with a bad line.
    std::function<void()> setup;
    std::string message;
    std::string log;  // expected in the log, if any
  } cases[] = {
      {"logdir", "", [] { fs::create_directories("sim_results_logdir.sup_1_/logfile.log"); },
       "can't open log file: sim_results_logdir.sup_1_/logfile.log (Is a directory)", ""},
      {"noxtra", "read_xtra 1\n", [] {},
       "Can't open extra file despite being asked to.\ntiny.opox (No such file or directory)", ""},
      {"copydir", "", [] { fs::create_directories("sim_results_copydir.sup_1_/copydir.sup"); },
       "Could not open destination file: sim_results_copydir.sup_1_/copydir.sup (Is a directory)",
       ""},
      {"negid", "input_file neg\n",
       [] { write_file("neg.opop", "-3 0 1 0 900 0 0 0 0 0 0 1 0 0.0\n"); },
       "dying after reading bad person from init opop: population file neg.opop line 1: "
       "negative id -3",
       "\nInvalid person id read: -3"},
      {"shortperson", "input_file short\n", [] { write_file("short.opop", "1 0 1 0 900\n"); },
       "dying after reading bad person from init opop: population file short.opop line 1: not a "
       "person line (5 of 13 or 14 numbers)",
       ""},
      {"badsex", "input_file sex\n",
       [] { write_file("sex.opop", "1 7 1 0 900 0 0 0 0 0 0 1 0 0.0\n"); },
       "dying after reading bad person from init opop: population file sex.opop line 1: person 1 "
       "has invalid sex 7",
       ""},
      {"negseg", "segments -3\n", [] {},
       "can't load rate file! Stopping Simulation. negseg.sup line 4: negative number of "
       "segments: -3",
       ""},
  };
  for (const auto& c : cases) {
    const std::string sup = c.name + ".sup";
    write_file(sup, "* x\ninput_file tiny\nsegments 1\n" + c.sup + segment(""));
    c.setup();
    CliResult r = run_quiet("--file-log-level 10 " + sup + " 1");
    EXPECT_EQ(r.status, 1) << c.name;
    // rfind with position 0 matches only at the very start, so any text printed ahead of the
    // message fails the case.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.name << ": " << r.err;
    EXPECT_FALSE(has(r.err, "sets no number of segments")) << c.name;
    if (!c.log.empty()) {
      EXPECT_TRUE(has(read_file("sim_results_" + sup + "_1_/logfile.log"), c.log)) << c.name;
    }
  }
}

TEST_F(RunControl, SeedsAndModesAreWholeNumbersInRange) {
  write_file("s.sup", "* x\nsegments 1\ninput_file tiny\n" + segment("", 1));
  // 2147483647 is the largest seed accepted below, so 2147483648 is the first one too large.
  // `12abc` and `1.5` show that a number at the front is not enough: the whole argument has to be
  // a whole number.
  const struct {
    std::string args;
    std::string message;
  } refused[] = {
      {"s.sup abc", "bad SEED abc"},
      {"s.sup 99999999999", "bad SEED 99999999999"},
      {"s.sup 2147483648", "bad SEED 2147483648"},
      {"s.sup -5", "bad SEED -5"},
      {"s.sup 1.5", "bad SEED 1.5"},
      {"s.sup 12abc", "bad SEED 12abc"},
      {"s.sup 1 2", "bad COMPAT 2"},
      {"s.sup 1 yes", "bad COMPAT yes"},
  };
  for (const auto& c : refused) {
    CliResult r = run_quiet(c.args);
    // Bad arguments end with status 2, while stops during start-up end with 1.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
  // The arguments are checked before any output directory is made, so a refused call leaves no
  // trace.
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_NE(entry.path().filename().string().rfind("sim_results_", 0), 0u) << entry.path();
  }
  ASSERT_EQ(run_quiet("s.sup 2147483647 1").status, 0);
  EXPECT_TRUE(fs::is_directory("sim_results_s.sup_2147483647_"));
  // Zero is the lower end of the range and counts as a seed that was given, as the directory name
  // shows.
  ASSERT_EQ(run_quiet("s.sup 0").status, 0);
  EXPECT_TRUE(fs::is_directory("sim_results_s.sup_0_"));
}

TEST_F(RunControl, ExecuteRunsByDefaultAndCanBeRefused) {
  // The command sits in the second portion, behind an include: refusing it
  // must not wait until that portion is read.
  write_file("cmd.txt", "* commands\nexecute \"touch marker\"\n");
  write_file("cmd.sup", "* x\nsegments 2\ninput_file tiny\n" + segment("") + "run\n" +
                            "include cmd.txt\n" + segment(""));

  // The refused run has to come first: after the allowed one the marker would exist and its
  // absence could no longer be checked.
  CliResult refused = run_quiet("--no-execute cmd.sup 1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "cmd.txt line 2: execute refused")) << refused.err;
  EXPECT_TRUE(has(refused.err, "touch marker")) << refused.err;
  EXPECT_FALSE(fs::exists("marker"));
  const std::string out = "sim_results_cmd.sup_1_/";
  EXPECT_FALSE(has(read_file(out + "logfile.log"), "Starting month")) << "the run began";

  CliResult allowed = run_quiet("cmd.sup 1");
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(fs::exists("marker"));
  EXPECT_TRUE(has(read_file(out + "logfile.log"),
                  "Running the command of cmd.txt line 2: touch marker \n"));
}

}  // namespace
}  // namespace tamrel

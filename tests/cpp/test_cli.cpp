// The command-line program from the outside: arguments, exit status, messages
// and the files of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::fixture;
using testing::read_file;
using testing::run_cli;
using testing::TempDir;

// Each copy goes to the bare name, so it lands in whatever directory is current when this is
// called; a test must already be in its own folder. copy_file throws if the target exists, so a
// name can be copied only once per directory.
void copy_fixtures(std::initializer_list<const char*> names) {
  for (const char* name : names) fs::copy_file(fixture(std::string("driver/") + name), name);
}

// Status 2 marks a command line that could not be accepted, while a run that starts and then fails
// gives 1, as the next test shows.
TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir dir;
  // In order: no arguments, a file without a seed, five positionals where four are the most used
  // here, an unknown option, a log level that is not a number, and -C without its value.
  for (const char* args :
       {"", "only.sup", "a b c d e", "--bogus x.sup 1", "--console-log-level loud x.sup 1", "-C"}) {
    CliResult r = run_cli(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage: tamrel"), std::string::npos) << args;
  }
  EXPECT_EQ(run_cli("--help").status, 0);
  EXPECT_EQ(run_cli("--version").status, 0);
}

TEST(Cli, MissingSupervisoryFileStopsWithItsMessage) {
  TempDir dir;
  CliResult r = run_cli("absent.sup 42");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cant open ratefile"), std::string::npos) << r.err;
  // The output directory exists even though the input could not be opened. Its name joins file,
  // seed and suffix with underscores, so an empty suffix leaves a trailing one.
  EXPECT_TRUE(fs::is_directory("sim_results_absent.sup_42_"));
}

TEST(Cli, RejectedLineStopsTheRunAndNamesFileAndLine) {
  TempDir dir;
  copy_fixtures({"badline.sup", "tiny.opop"});
  CliResult r = run_cli("badline.sup 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("can't load rate file! Stopping Simulation."), std::string::npos) << r.err;
  std::string log = read_file("sim_results_badline.sup_1_/logfile.log");
  EXPECT_NE(log.find("l_error - file: badline.sup line:4 : Syntax error"), std::string::npos)
      << log;
}

TEST(Cli, RefusesBadSeedsAndOverlongNames) {
  TempDir dir;
  copy_fixtures({"tiny.sup", "tiny.opop"});
  struct Case {
    std::string args;
    std::string message;
  };
  // Both reported sizes are one more than the length passed in: 128 letters count as 129 bytes and
  // 1024 as 1025. By that count these are the shortest arguments over each limit.
  const Case cases[] = {
      {"tiny.sup 1 0 " + std::string(128, 's'), "result suffix is too long (129 bytes, max 128)"},
      {std::string(1024, 'f') + " 1", "supervisory file name is too long (1025 bytes, max 1024)"},
  };
  for (const Case& c : cases) {
    CliResult r = run_cli(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The refusal must come before any output directory is made. Searching backwards from position 0
  // can match only at the start of the name, so npos means the prefix is absent.
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().rfind("sim_results_", 0), std::string::npos)
        << entry.path();
  }
}

TEST(Cli, RunsOneSegmentAndWritesTheResultFiles) {
  TempDir dir;
  copy_fixtures({"tiny.sup", "tiny.opop"});
  // The seed is written back as a number, so 007 gives a directory ending in _7_.
  CliResult r = run_cli("--console-log-level 50 tiny.sup 007");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = "sim_results_tiny.sup_7_/";
  for (const char* name : {"logfile.log", "tiny.sup", "result.opop", "result.omar", "result.opox",
                           "result.otx", "result.pyr"}) {
    EXPECT_TRUE(fs::exists(out + name)) << name;
  }
  EXPECT_EQ(read_file(out + "tiny.sup"), read_file("tiny.sup"));
  std::string log = read_file(out + "logfile.log");
  EXPECT_NE(log.find("Starting month is 1201\n"), std::string::npos) << log;
  EXPECT_NE(log.find("segment 1/1 complete at month 1213 in "), std::string::npos) << log;
  EXPECT_EQ(log.find("month:  100"), std::string::npos);
}

TEST(Cli, SameSeedSameFilesAndChangeDirectoryOption) {
  TempDir dir;
  fs::create_directory("work");
  // The inputs are placed inside work and the test then steps back out, so the runs below find
  // them only if -C takes effect.
  fs::current_path("work");
  copy_fixtures({"tiny.sup", "tiny.opop"});
  fs::current_path("..");
  // Equal seeds with different suffixes keep the two runs in separate directories, which lets
  // their results be compared.
  ASSERT_EQ(run_cli("-C work tiny.sup 3 0 a").status, 0);
  ASSERT_EQ(run_cli("-C work tiny.sup 3 0 b").status, 0);
  for (const char* name : {"result.opop", "result.omar", "result.pyr"}) {
    EXPECT_EQ(read_file(std::string("work/sim_results_tiny.sup_3_a/") + name),
              read_file(std::string("work/sim_results_tiny.sup_3_b/") + name))
        << name;
  }
}

TEST(Cli, RunOfTheCopyInTheOutputFolderKeepsIt) {
  TempDir dir;
  fs::create_directory("work");
  fs::current_path("work");
  copy_fixtures({"tiny.sup", "tiny.opop"});
  fs::current_path("..");
  const std::string original = read_file("work/tiny.sup");
  ASSERT_EQ(run_cli("--console-log-level 50 -C work tiny.sup 6").status, 0);
  const std::string copy = "work/sim_results_tiny.sup_6_/tiny.sup";
  // This must hold first, or the comparison after the second run would say nothing about what that
  // run did to the copy.
  ASSERT_EQ(read_file(copy), original);
  // The copy names its inputs relative to the work folder, as the original.
  CliResult r = run_cli("--console-log-level 50 -C work sim_results_tiny.sup_6_/tiny.sup 6");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(copy), original);
  EXPECT_TRUE(fs::exists("work/sim_results_tiny.sup_6_/result.opop"));
}

TEST(Cli, SuffixWithAPathIsRefused) {
  TempDir dir;
  copy_fixtures({"tiny.sup", "tiny.opop"});
  const std::string original = read_file("tiny.sup");
  // Appended to the directory name, "/.." would give sim_results_tiny.sup_5_/.., which is the
  // working folder itself, where the input lives. That is why tiny.sup is compared with its
  // original text afterwards.
  for (const char* suffix : {"/..", "..", "sub/dir", "a\\b"}) {
    // The single quotes belong to the command string only; the expected message shows the suffix
    // without them.
    CliResult r = run_cli(std::string("--console-log-level 50 tiny.sup 5 0 '") + suffix + "'");
    EXPECT_EQ(r.status, 2) << suffix;
    EXPECT_NE(r.err.find(std::string("bad SUFFIX ") + suffix +
                         ": it ends the output directory's name and may hold no path separator"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(read_file("tiny.sup"), original);
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().rfind("sim_results_", 0), std::string::npos);
  }
}

TEST(Cli, SeedWithoutDigitsIsRefused) {
  TempDir dir;
  copy_fixtures({"tiny.sup", "tiny.opop"});
  CliResult r = run_cli("--console-log-level 50 tiny.sup abc");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad SEED abc"), std::string::npos) << r.err;
  // A lenient conversion would turn abc into 0 and run with that seed, so the directory for seed 0
  // must not appear.
  EXPECT_FALSE(fs::exists("sim_results_tiny.sup_0_"));
}

}  // namespace
}  // namespace tamrel

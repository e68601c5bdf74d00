/*
 * Checks how a run names and creates its output: the base name is cut from the supervisory file's
 * path, joined with the seed and suffix into a directory name, and the supervisory file is copied
 * into that directory. create_output_fn_dir has to run first, because prepare_output_files extends
 * the names it stores in s.files. Names that are too long, missing or lead elsewhere end in a
 * Stop, whose text is compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace std::string_literals;

#include "base/errors.h"
#include "output/output_names.h"
#include "state/sim.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Both slashes separate, on any platform, and trailing ones are skipped, so "a/b/" gives "b". The
// limit of 1024 includes a terminating byte: 1023 characters pass and 1024 do not.
TEST(GetBasename, LastNonEmptyComponent) {
  struct Case {
    std::string path;
    bool found;
    std::string base;
  };
  const Case cases[] = {
      {"rates/base.sup", true, "base.sup"},
      {"C:\\runs\\rates\\base.sup", true, "base.sup"},
      {"mixed/dir\\base.sup", true, "base.sup"},
      {"a/b/", true, "b"},
      {"plain.sup", true, "plain.sup"},
      {"", false, ""},
      {"///", false, ""},
      {std::string(1023, 'x'), true, std::string(1023, 'x')},
      {std::string(1024, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    std::string base;
    EXPECT_EQ(get_basename(c.path, "/\\", 1024, base), c.found) << c.path.substr(0, 40);
    if (c.found) {
      EXPECT_EQ(base, c.base);
    }
  }
}

// 1000 + 23 characters and a terminating byte fill the 1024 exactly. One more character would need
// 1025, the figure in the message, which also names the path being built.
TEST(AppendBounded, StopsWhenTheResultWouldNotFit) {
  std::string buffer(1000, 'a');
  append_bounded(buffer, std::string(23, 'b').c_str(), "output directory");
  EXPECT_EQ(buffer.size(), 1023u);
  try {
    append_bounded(buffer, "c", "log file path");
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "log file path is too long (1025 bytes, max 1024)");
  }
  try {
    append_bounded(buffer, nullptr, "output directory");
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "Missing string while building output directory");
  }
}

class OutputDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::unique_ptr<Sim> s_ = std::make_unique<Sim>();
};

TEST_F(OutputDirTest, BuildsDirectoryNamesAndCopiesTheSupervisoryFile) {
  fs::create_directory("rates");
  // The carriage return and the zero byte show that the copy is made byte by byte; the s suffix
  // keeps the text after the zero, which a plain C string would lose.
  std::string content = "* first line\r\nsegments 1\n\0binary"s;
  write_file("rates/base.sup", content);
  s_->rate_file_name = "rates/base.sup";
  s_->original_seed = 42;
  s_->result_suffix = "a";
  ASSERT_EQ(create_output_fn_dir(*s_), 0);

  const std::string dir = "sim_results_base.sup_42_a/";
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(s_->files.log_file_name, dir + "logfile.log");
  EXPECT_EQ(s_->files.pop_out_name, dir + "result");
  EXPECT_EQ(s_->files.pyr_file_name, dir + "result");
  EXPECT_EQ(read_file(dir + "base.sup"), content);

  // A final file of an earlier run goes; this run's are partial until written.
  write_file(dir + "result.opop", "an earlier run's persons\n");
  prepare_output_files(*s_, 0);
  // The stored name grows in place from "result" to "result.opop", while numbered files use
  // separate _seg fields.
  EXPECT_EQ(s_->files.pop_out_name, dir + "result.opop");
  for (const char* name : {"result.opop", "result.omar", "result.opox", "result.otx"}) {
    EXPECT_TRUE(fs::exists(dir + name + ".part")) << name;
    EXPECT_FALSE(fs::exists(dir + name)) << name;
  }
  prepare_output_files(*s_, 2);
  EXPECT_EQ(s_->files.pop_out_name_seg, dir + "result.opop2");
  // Number 12 follows 2 to show that the names are formed anew each time: the result is omar12,
  // not omar212.
  prepare_output_files(*s_, 12);
  EXPECT_EQ(s_->files.mar_out_name_seg, dir + "result.omar12");
  EXPECT_TRUE(fs::exists(dir + "result.opox12"));
  EXPECT_TRUE(fs::exists(dir + "result.otx12"));
}

TEST_F(OutputDirTest, EmptySuffixEndsInUnderscoreAndExistingDirectoryIsReused) {
  write_file("x.sup", "x");
  s_->rate_file_name = "x.sup";
  s_->original_seed = 7;
  create_output_fn_dir(*s_);
  // The second call meets the directory the first one made and must accept it.
  create_output_fn_dir(*s_);
  EXPECT_TRUE(fs::is_directory("sim_results_x.sup_7_/"));
}

TEST_F(OutputDirTest, MissingSupervisoryFileSkipsTheCopy) {
  s_->rate_file_name = "absent.sup";
  EXPECT_EQ(create_output_fn_dir(*s_), 0);
  EXPECT_TRUE(fs::is_directory("sim_results_absent.sup_0_/"));
  EXPECT_FALSE(fs::exists("sim_results_absent.sup_0_/absent.sup"));
}

// The copy of the supervisory file never empties its source, whatever names
// lead from the one to the other.
TEST_F(OutputDirTest, TheSupervisoryFileIsNeverCopiedOntoItself) {
  const std::string content(48915, 'r');
  struct Case {
    std::string source;  // file the run reads, created with `content`
    std::string link;    // another name of it, "" for none
  };
  // One file reached in three ways: by the same path, by another spelling of it, and through a
  // hard link. Comparing path strings would catch the first alone. Opening the target for writing
  // would then empty the source before it was read.
  const Case cases[] = {
      {"sim_results_short.sup_5_/short.sup", ""},
      {"./sim_results_short.sup_5_//short.sup", ""},
      {"elsewhere/short.sup", "sim_results_short.sup_5_/short.sup"},
  };
  for (const Case& c : cases) {
    fs::remove_all("sim_results_short.sup_5_");
    fs::remove_all("elsewhere");
    fs::create_directory("sim_results_short.sup_5_");
    fs::create_directory("elsewhere");
    write_file(c.source, content);
    if (!c.link.empty()) fs::create_hard_link(c.source, c.link);
    Sim s;
    s.rate_file_name = c.source;
    s.original_seed = 5;
    ASSERT_EQ(create_output_fn_dir(s), 0) << c.source;
    EXPECT_EQ(read_file(c.source), content) << c.source;
  }
  // A symbolic link in the output directory pointing at the source.
  fs::remove_all("sim_results_short.sup_5_");
  fs::create_directory("sim_results_short.sup_5_");
  write_file("short.sup", content);
  // A relative link is resolved from the directory that holds it, hence the leading "../".
  fs::create_symlink("../short.sup", "sim_results_short.sup_5_/short.sup");
  s_->rate_file_name = "short.sup";
  s_->original_seed = 5;
  ASSERT_EQ(create_output_fn_dir(*s_), 0);
  EXPECT_EQ(read_file("short.sup"), content);
}

TEST_F(OutputDirTest, SuffixLeadingToAnotherFolderIsRefused) {
  write_file("short.sup", "* keep me\n");
  for (const char* suffix : {"/..", "..", "a/b", "a\\b", "x/../../y"}) {
    s_->rate_file_name = "short.sup";
    s_->result_suffix = suffix;
    try {
      create_output_fn_dir(*s_);
      FAIL() << "expected a stop for " << suffix;
    } catch (const Stop& e) {
      // rfind with position 0 tests for a prefix: the message has to begin with kSuffixRefused and
      // also quote the suffix.
      EXPECT_EQ(std::string(e.what()).rfind(kSuffixRefused, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(suffix), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(read_file("short.sup"), "* keep me\n");
  // The refusal must come before any directory is created, so no sim_results_ entry may be left
  // behind.
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().rfind("sim_results_", 0), std::string::npos);
  }
  EXPECT_TRUE(plain_result_suffix("a.b_c-1"));
  EXPECT_TRUE(plain_result_suffix(""));
}

TEST_F(OutputDirTest, NoBaseNameStopsWhileBuildingTheDirectory) {
  // A path of slashes alone has no base name, so the null string reaches append_bounded and the
  // run stops there.
  s_->rate_file_name = "//";
  try {
    create_output_fn_dir(*s_);
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(), "Missing string while building output directory");
  }
}

TEST_F(OutputDirTest, UnopenableOutputReportsIntoThePyramidFile) {
  write_file("x.sup", "x");
  s_->rate_file_name = "x.sup";
  create_output_fn_dir(*s_);
  s_->files.fd_pyr = open_file("pyramid.txt", "w");
  // A directory where the population output file should be.
  fs::create_directory("sim_results_x.sup_0_/result.opop");
  try {
    prepare_output_files(*s_, 0);
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_STREQ(e.what(),
                 "-------------Error in open_write: can*t open file. "
                 "(sim_results_x.sup_0_/result.opop: Is a directory)");
  }
  // Closing the file flushes it, so the text can be read back. The pyramid file gets the bare
  // message, while the exception adds the path and the cause.
  s_->files.fd_pyr.reset();
  EXPECT_EQ(read_file("pyramid.txt"), "-------------Error in open_write: can*t open file.");
}

}  // namespace
}  // namespace tamrel

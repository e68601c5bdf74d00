// Final output files appear under their own names only when complete, and a
// failed write stops the run instead of leaving a truncated result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "output/output_names.h"
#include "population/popfiles.h"
#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::make_sim;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file("x.sup", "x");
    s->rate_file_name = "x.sup";
    s->original_seed = 3;
    create_output_fn_dir(*s);
    FilePtr pop = open_file(fixture("driver/tiny.opop"), "r");
    read_initial_pop(*s, pop.get());
  }
  TempDir dir;
  std::unique_ptr<Sim> s = make_sim();
  // Must match what create_output_fn_dir builds from the file name and the seed set in SetUp; the
  // empty suffix leaves the trailing underscore.
  const std::string out = "sim_results_x.sup_3_/";
};

TEST_F(OutputFilesTest, FinalFilesArePartialUntilWrittenAndReplaceAnEarlierResult) {
  write_file(out + "result.opop", "stale\n");
  // The earlier result goes before the run starts, so a run that breaks off cannot leave old
  // persons looking like its own.
  prepare_output_files(*s, 0);
  EXPECT_FALSE(fs::exists(out + "result.opop"));
  write_popfiles(*s, 0);
  for (const char* name : {"result.opop", "result.omar", "result.opox", "result.otx"}) {
    EXPECT_TRUE(fs::exists(out + name)) << name;
    EXPECT_FALSE(fs::exists(out + name + ".part")) << name;
  }
  EXPECT_EQ(read_file(out + "result.opop").substr(0, 12), "           1");
}

TEST_F(OutputFilesTest, NumberedFilesKeepTheirNames) {
  prepare_output_files(*s, 0);
  // Numbered files are opened under their own names at once, without a partial stage. Writing
  // number 2 leaves the unnumbered set still waiting as .part.
  prepare_output_files(*s, 2);
  write_popfiles(*s, 2);
  EXPECT_TRUE(fs::exists(out + "result.opop2"));
  EXPECT_FALSE(fs::exists(out + "result.opop2.part"));
  EXPECT_TRUE(fs::exists(out + "result.opop.part"));
}

TEST_F(OutputFilesTest, AFailedWriteStopsAndPublishesNothing) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  prepare_output_files(*s, 0);
  // Replaces the handle of the partial file by a device that refuses all data as if the disk were
  // full. The file must then keep its .part name, since renaming it would pass off an incomplete
  // result as finished.
  s->files.fd_out_pop = open_file("/dev/full", "w");
  try {
    write_popfiles(*s, 0);
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_EQ(std::string(e.what()),
              "error writing output file " + out + "result.opop: No space left on device");
  }
  EXPECT_FALSE(fs::exists(out + "result.opop"));
  EXPECT_TRUE(fs::exists(out + "result.opop.part"));
}

TEST_F(OutputFilesTest, AnUnremovableEarlierResultStopsBeforeTheRun) {
  // A directory stands where the old result would be removed, so the failure comes before any
  // month is simulated.
  fs::create_directory(out + "result.otx");
  try {
    prepare_output_files(*s, 0);
    FAIL() << "expected a stop";
  } catch (const Stop& e) {
    EXPECT_NE(std::string(e.what()).find(out + "result.otx: Is a directory"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tamrel

// Inputs of the simulation fuzz target that once ended a run unsoundly, kept
// under fixtures/regressions/simulate_*: each must now run through its
// simulated months, or be refused with a message, without a crash. A file is
// the target's input: a byte (months per segment, unused here: the files keep
// their own short durations), then the supervisory file, in.opop, in.omar and
// in.otx separated by lines "%%".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> parts_of(const std::string& input) {
  const std::string separator = "\n%%\n";
  std::vector<std::string> parts;
  size_t start = 1;
  for (size_t at = input.find(separator, start); at != std::string::npos;
       at = input.find(separator, start)) {
    parts.push_back(input.substr(start, at + 1 - start));
    start = at + separator.size();
  }
  parts.push_back(input.substr(start));
  parts.resize(4);
  return parts;
}

TEST(SimulateRegressions, EveryKeptInputRunsOrStopsCleanly) {
  const fs::path dir = testing::fixture("regressions");
  int inputs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("simulate_", 0) != 0) continue;
    ++inputs;
    testing::TempDir scratch;
    const std::vector<std::string> parts = parts_of(testing::read_file(entry.path().string()));
    const char* files[] = {"run.sup", "in.opop", "in.omar", "in.otx"};
    for (size_t i = 0; i < parts.size(); ++i) testing::write_file(files[i], parts[i]);
    testing::CliResult r = testing::run_cli("--console-log-level 50 run.sup 7");
    EXPECT_TRUE(r.status == 0 || (r.status == 1 && !r.err.empty()))
        << name << ": exit " << r.status << "\n"
        << r.err;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace tamrel

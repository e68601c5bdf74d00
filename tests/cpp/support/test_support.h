// Helpers shared by the C++ tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "state/sim.h"

namespace tamrel::testing {

// A fresh temporary directory that becomes the working directory for the
// lifetime of the object; the previous working directory is restored and the
// directory removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// A fresh run state whose log goes to `log_path` (opened for writing).
std::unique_ptr<Sim> make_sim(const std::string& log_path = "test.log");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
std::string fixture(const std::string& name);  // absolute path of a fixture file

// Closes the run's log file and returns what was written to it.
std::string take_log(Sim& s, const std::string& log_path = "test.log");

// Runs the command-line program with `args` in the working directory.
struct CliResult {
  int status;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};
CliResult run_cli(const std::string& args);

// Keeps debug lines in the log file for the length of a test.
struct DebugLog {
  int saved = tamrel_file_log_level();
  DebugLog() { tamrel_set_file_log_level(10); }
  ~DebugLog() { tamrel_set_file_log_level(saved); }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;
};

// A rate chain of {upper_age, monthly hazard} blocks, linked as the reader links them.
age_block* hazard_chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks,
                        Mult multiplier = Mult::ident);

}  // namespace tamrel::testing

// Shared set-up of the supervisory-file reader tests: a temporary working
// directory, a fresh run state whose log takes debug lines, and helpers to
// load text or fixture files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "ratefile/loader.h"
#include "ratefile/reader.h"
#include "state/sim.h"
#include "support/test_support.h"

namespace tamrel::testing {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = tamrel_file_log_level();
    tamrel_set_file_log_level(10);
    sim_ = make_sim();
  }
  void TearDown() override { tamrel_set_file_log_level(saved_level_); }

  Sim& s() { return *sim_; }

  // Writes `text` to `name` in the working directory and loads it. The first
  // line of a file is never interpreted, so callers start with a title line.
  int load_text(const std::string& text, const std::string& name = "sup.txt") {
    write_file(name, text);
    return load(s(), name);
  }
  // Copies a fixture under tests/cpp/fixtures/ratefile/ into the working
  // directory (includes are opened relative to it).
  void copy_fixture(const std::string& name) {
    std::filesystem::copy_file(fixture("ratefile/" + name), name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string log() { return take_log(s()); }

  TempDir dir_;
  std::unique_ptr<Sim> sim_;

 private:
  int saved_level_ = 20;
};

// The message of the Stop that `f` throws, or "no stop".
template <typename F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const Stop& e) {
    return e.what();
  }
  return "no stop";
}

}  // namespace tamrel::testing

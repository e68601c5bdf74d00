/*
 * Gives a test its own directory, run state and log, and runs the command-line program for its
 * status and output. The log and the captured output use relative names by default, so a TempDir
 * has to exist before make_sim or run_cli is called if they are to land in it.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamrel::testing {

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so it needs a writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "tamrel-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor, which
  // would end the program.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<Sim> make_sim(const std::string& log_path) {
  auto s = std::make_unique<Sim>();
  s->log.file = open_file(log_path, "w");
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string fixture(const std::string& name) {
  return std::string(TAMREL_FIXTURES) + "/" + name;
}

std::string take_log(Sim& s, const std::string& log_path) {
  // Closing writes out buffered text; reading first could miss the last lines.
  s.log.file.reset();
  return read_file(log_path);
}

CliResult run_cli(const std::string& args) {
  std::string command = std::string(TAMREL_CLI) + " " + args + " >cli.out 2>cli.err";
  int raw = std::system(command.c_str());
  CliResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file("cli.out"), read_file("cli.err")};
  std::filesystem::remove("cli.out");
  std::filesystem::remove("cli.err");
  return r;
}

age_block* hazard_chain(Sim& s, std::initializer_list<std::pair<int, double>> blocks,
                        Mult multiplier) {
  age_block* first = nullptr;
  age_block* prev = nullptr;
  for (auto [upper, hazard] : blocks) {
    age_block* b = s.rates.new_block();
    b->upper_age = upper;
    b->width = upper - (prev ? prev->upper_age : 0);
    // Callers give a positive hazard and lambda holds its negative: 0.01 is stored as -0.01.
    b->lambda = -hazard;
    b->multiplier = multiplier;
    b->prev = prev;
    if (prev) prev->next = b;
    if (!first) first = b;
    prev = b;
  }
  return first;
}

}  // namespace tamrel::testing

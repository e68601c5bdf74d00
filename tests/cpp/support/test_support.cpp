#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamrel::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tamrel-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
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
  s.log.file.reset();
  return read_file(log_path);
}

}  // namespace tamrel::testing

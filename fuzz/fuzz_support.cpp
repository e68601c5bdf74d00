#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

long swallowed = 0;
std::string scratch;

}  // namespace

// The supervisory file's `execute` hands its words to the C library's command
// runner. The core is linked statically into the fuzz targets, so this
// definition takes the place of the library's: a fuzzed input never reaches a
// shell.
extern "C" int system(const char* /*command*/) {
  ++swallowed;
  return 0;
}

extern "C" FILE* popen(const char*, const char*) {
  ++swallowed;
  return nullptr;
}

namespace tamrel_fuzz {

std::vector<std::string> split_parts(const uint8_t* data, size_t size, size_t max_parts) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view separator(kSeparator);
  std::vector<std::string> parts;
  while (parts.size() + 1 < max_parts) {
    size_t at = all.find(separator);
    if (at == std::string_view::npos) break;
    // The separator's first line feed ends the part's last line.
    parts.emplace_back(all.substr(0, at + 1));
    all.remove_prefix(at + separator.size());
  }
  parts.emplace_back(all);
  parts.resize(max_parts);
  return parts;
}

bool stays_in_scratch(const std::string& text) {
  return text.find('/') == std::string::npos;
}

void enter_scratch_directory() {
  if (!scratch.empty()) return;
  // Memory-backed when possible: every input writes and removes a few files.
  const char* base = std::getenv("TAMREL_FUZZ_SCRATCH");
  std::filesystem::path parent = base != nullptr ? base
                                 : std::filesystem::is_directory("/dev/shm")
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path();
  std::string templ = (parent / "tamrel-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  scratch = templ;
  std::filesystem::current_path(scratch);
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  std::atexit([] {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch, ec);
  });
}

void fresh_subdirectory(const std::string& name) {
  enter_scratch_directory();
  std::error_code ec;
  std::filesystem::current_path(scratch, ec);
  std::filesystem::remove_all(name, ec);
  std::filesystem::create_directory(name, ec);
  std::filesystem::current_path(std::filesystem::path(scratch) / name);
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

long commands_swallowed() {
  return swallowed;
}

}  // namespace tamrel_fuzz

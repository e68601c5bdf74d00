/*
 * Turns one input into a small directory of files and can drive a run over them. A target cuts the
 * input with split_parts, may turn away texts by their content, enters an emptied subdirectory,
 * writes the parts there and then starts its reader or run_main1. Files are written under relative
 * names, so the directory has to be entered before write_file. The scratch path and the count of
 * swallowed commands belong to the process and carry over from one input to the next.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "base/errors.h"
#include "driver/main1.h"

namespace {

long swallowed = 0;
std::string scratch;

}  // namespace

// The supervisory file's `execute` hands its words to the C library's command
// runner. The core is linked statically into the fuzz targets, so this
// definition takes the place of the library's: a fuzzed input never reaches a
// shell.
extern "C" int system(const char* /*command*/) {
  // The zero returned below reads as a command that succeeded.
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
  // Stops one part short, so later separators stay in the last part: with max_parts 2,
  // "a\n%%\nb\n%%\nc" gives "a\n" and "b\n%%\nc".
  while (parts.size() + 1 < max_parts) {
    size_t at = all.find(separator);
    if (at == std::string_view::npos) break;
    // The separator's first line feed ends the part's last line.
    parts.emplace_back(all.substr(0, at + 1));
    all.remove_prefix(at + separator.size());
  }
  parts.emplace_back(all);
  // Parts the input lacks become empty strings, so callers can index up to max_parts - 1
  // unchecked.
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
  // mkdtemp replaces the X's in place, so templ must be writable and afterwards holds the real
  // name.
  std::string templ = (parent / "tamrel-fuzz-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  scratch = templ;
  std::filesystem::current_path(scratch);
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  // Leaves the directory before deleting it; the error_code overloads keep a failure from throwing
  // during exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch, ec);
  });
}

void fresh_subdirectory(const std::string& name) {
  enter_scratch_directory();
  std::error_code ec;
  // `name` is relative, and the previous input may have left the process inside that very
  // subdirectory.
  std::filesystem::current_path(scratch, ec);
  std::filesystem::remove_all(name, ec);
  std::filesystem::create_directory(name, ec);
  // Unlike the calls above, this one throws on failure, so no files are written into the wrong
  // directory.
  std::filesystem::current_path(std::filesystem::path(scratch) / name);
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

bool plain_lines(const std::string& text) {
  if (text.find('"') != std::string::npos) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The line feed is not counted: 999 characters pass, 1000 do not.
    if (end - start >= 1000) return false;
    start = end + 1;
  }
  return true;
}

std::string short_segments(const std::string& text, int months) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    std::string head = start == std::string::npos ? "" : line.substr(start);
    // Matches by prefix, hence the exception for duration_specific; with months 3, "  duration
    // 120" becomes "duration 3".
    if (head.rfind("duration", 0) == 0 && head.rfind("duration_specific", 0) != 0) {
      line = "duration " + std::to_string(months);
    } else if (head.rfind("segments", 0) == 0) {
      line = "segments 2";
    }
    out += line;
    out += '\n';
  }
  return out;
}

void run_main1(const char* sup, int threads) {
  std::string sup_name = sup;
  char zeroth[] = "zerothArgument", seed[] = "7", mode[] = "0", suffix[] = "f";
  // The count passed to main1 is 5, which leaves out the closing null.
  char* argv[] = {zeroth, sup_name.data(), seed, mode, suffix, nullptr};
  tamrel::RunSettings settings;
  settings.threads = threads;
  try {
    tamrel::main1(5, argv, settings);
  } catch (const tamrel::Stop&) {
    // The run refused its inputs with a message.
  }
}

long commands_swallowed() {
  return swallowed;
}

}  // namespace tamrel_fuzz

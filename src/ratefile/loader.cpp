#include "ratefile/loader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "ratefile/reader.h"
#include "state/sim.h"

namespace tamrel {

namespace {

// Deeper nesting than this is taken as a runaway include chain.
constexpr int kMaxIncludeDepth = 32;

// Keeps the list of files being read in step with the recursion, also when
// a stop unwinds it.
class OpenFileGuard {
 public:
  OpenFileGuard(ReaderState& r, const std::string& path) : r_(r) {
    r_.open_paths.push_back(path);
    ++r_.include_depth;
  }
  ~OpenFileGuard() {
    r_.open_paths.pop_back();
    --r_.include_depth;
  }
  OpenFileGuard(const OpenFileGuard&) = delete;
  OpenFileGuard& operator=(const OpenFileGuard&) = delete;

 private:
  ReaderState& r_;
};

[[noreturn]] void cannot_open(Sim& s, const std::string& path) {
  const int error = errno;
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (!ec && cwd.size() <= 255)
    tamrel_logf(s.log, 30, "Current working directory: %s\n", cwd.c_str());
  tamrel_logf(s.log, 30, "Can not open ratefile: %s", path.c_str());
  stop("cant open ratefile %s: %s", path.c_str(), std::strerror(error));
}

bool is_number_start(char c) {
  return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool is_rate_header(l_keyword code) {
  switch (code) {
    case kw_birth:
    case kw_death:
    case kw_marriage:
    case kw_divorce:
    case kw_transit:
    case kw_cohab_prob:
    case kw_birthtarget:
    case kw_transittarget:
      return true;
    default:
      return false;
  }
}

bool is_lee_carter(l_keyword code) {
  return code >= kw_lc_init && code <= kw_random_epsilon;
}

// The include being opened is already being read further up the chain.
bool already_open(const ReaderState& r, const std::string& path) {
  for (const std::string& open : r.open_paths) {
    std::error_code ec;
    if (open == path || std::filesystem::equivalent(open, path, ec)) return true;
  }
  return false;
}

}  // namespace

void l_error(Sim& s, const l_context& ctx, const char* message) {
  // The log counts lines after the title line that every file starts with;
  // the message for the user counts them as an editor does.
  std::string& last = s.reader.last_error;
  last = std::string(ctx.file_name) + " line " + std::to_string(ctx.line_number + 1) + ": ";
  for (const char* c = message; *c != '\0'; ++c) {
    if (*c != '\n') last += *c;
  }
  std::FILE* f = s.log.handle();
  if (f == nullptr) return;
  std::fprintf(f, "l_error - file: %s line:%d : %s", ctx.file_name, ctx.line_number, message);
  std::fflush(f);
}

void l_errorf(Sim& s, const l_context& ctx, const char* format, ...) {
  char message[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  l_error(s, ctx, message);
}

void echo(Sim& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_message(format, args);
  va_end(args);
  logmsg(s.log, "%s", text.c_str());
}

int32_t to_int(const char* word) {
  errno = 0;
  long v = std::strtol(word, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool scan_int(const char* word, int32_t& out) {
  char* end = nullptr;
  long v = std::strtol(word, &end, 10);
  if (end == word) return false;
  out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  return true;
}

namespace {

// strtod also takes "nan", "inf" and hexadecimal numbers; a number of the
// supervisory file is written in decimal digits only.
bool decimal_span(const char* from, const char* to) {
  while (from < to && (*from == ' ' || *from == '\t')) ++from;
  if (from == to) return false;
  for (; from < to; ++from) {
    if (std::strchr("+-.0123456789eE", *from) == nullptr) return false;
  }
  return true;
}

}  // namespace

bool scan_double(const char* word, double& out) {
  char* end = nullptr;
  double v = std::strtod(word, &end);
  if (end == word || !decimal_span(word, end) || std::isinf(v)) return false;
  out = v;
  return true;
}

bool scan_float(const char* word, float& out) {
  char* end = nullptr;
  float v = std::strtof(word, &end);
  if (end == word || !decimal_span(word, end) || std::isinf(v)) return false;
  out = v;
  return true;
}

bool number_overflows(const char* word) {
  char* end = nullptr;
  double v = std::strtod(word, &end);
  return end != word && decimal_span(word, end) && std::isinf(v);
}

bool whole_int(const char* word, int32_t& out, const char*& problem) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word, &end, 10);
  if (end == word || *end != '\0') {
    problem = "not a whole number";
    return false;
  }
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
    problem = "out of range";
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

bool whole_double(const char* word, double& out, const char*& problem) {
  char* end = nullptr;
  double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || !decimal_span(word, end)) {
    problem = "not a number";
    return false;
  }
  if (std::isinf(v)) {
    problem = "out of range";
    return false;
  }
  out = v;
  return true;
}

void raise_numgroups(Sim& s, int group) {
  if (group > s.rates.numgroups) s.rates.numgroups = group;
}

bool Words::need(int count) const {
  if (n >= count) return true;
  l_errorf(s, ctx, "too few words for %s (%d of %d)", w[0], n, count);
  return false;
}

bool Words::group(int i, int lo, int32_t& out) const {
  int32_t g = to_int(w[i]);
  if (g < lo || g >= MAXGROUPS) {
    l_errorf(s, ctx, "group out of range (%d to %d) in %s: %s", lo, MAXGROUPS - 1, w[0], w[i]);
    return false;
  }
  out = g;
  return true;
}

bool Words::dest(int i, int32_t& out) const {
  int32_t g = to_int(w[i]);
  if (g < 1 || g >= MAXGROUPS) {
    l_errorf(s, ctx, "destination group out of range (1 to %d) in %s: %s", MAXGROUPS - 1, w[0],
             w[i]);
    return false;
  }
  out = g;
  return true;
}

bool Words::sex(int i, int32_t& out) const {
  int v = keyword_to_integer(s, ctx, l_lookup_keyword(w[i]));
  if (v < 0) return false;
  if (v > 1) {
    l_errorf(s, ctx, "not a sex in %s: %s", w[0], w[i]);
    return false;
  }
  out = v;
  return true;
}

bool Words::mstatus(int i, int32_t& out) const {
  int v = keyword_to_integer(s, ctx, l_lookup_keyword(w[i]));
  if (v < 0) return false;
  out = v;  // every code keyword_to_integer gives is a marital-status slot
  return true;
}

bool Words::event_word(int i, int32_t& out) const {
  int v = keyword_to_integer(s, ctx, l_lookup_keyword(w[i]));
  if (v < 0) return false;
  out = v;
  return true;
}

int l_process_line(Sim& s, char* line, const l_context& ctx, std::FILE* file) {
  char* words[kMaxWords + 1];
  int n = l_scan_line(line, words);
  if (n == 0) return 0;
  char first = words[0][0];
  if (first == '*') return 0;

  if (is_number_start(first)) {
    if (n == 3) return process_rate_line(s, ctx, words);
    if (n == 2) return process_kt_line(s, ctx, words);
    tamrel_logf(s.log, 10, "\n line: %s\n", line);
    l_error(s, ctx, "\nNot a valid rate/kt value line\n");
    return -1;
  }

  if (!close_open_sections(s, ctx)) return -1;

  l_keyword code = l_lookup_keyword(words[0]);
  if (is_argument_word(code)) {
    const char* nearest = code == kw_not_a_keyword ? nearest_directive(words[0]) : nullptr;
    if (nearest != nullptr) {
      l_errorf(s, ctx, "Syntax error: %s is not a directive; did you mean %s?", words[0], nearest);
    } else {
      l_errorf(s, ctx, "Syntax error: %s is not a directive", words[0]);
    }
    return -1;
  }
  Words args{s, ctx, words, n};
  if (is_rate_header(code)) return process_rate_header(s, code, args);
  if (is_lee_carter(code)) return process_lee_carter(s, code, args);
  return process_directive(s, code, args, file);
}

int load(Sim& s, const std::string& path) {
  ReaderState& r = s.reader;
  tamrel_logf(s.log, 10, "open: %i, load rate file: |%s\n", r.current_fstatus, path.c_str());

  FilePtr fp;
  int32_t lineno = 0;
  if (r.current_fstatus == 1 && r.current_fp) {
    fp = std::move(r.current_fp);
    r.current_fstatus = 0;
    lineno = r.current_lineno;
  } else {
    r.current_fstatus = 0;
    fp = open_file(path, "rb");
    if (!fp) cannot_open(s, path);
    r.current_offset = 0;
  }
  OpenFileGuard guard(r, path);
  const bool top_level = r.include_depth == 1;
  if (top_level) {
    // Whatever the previous portion left open was closed when it ended, and
    // the store it pointed into has been cleared since.
    r.current_block = r.recall = nullptr;
    r.current_table = r.recall_table = r.last_table = nullptr;
    r.reading_rate_table = r.reading_epsilons = 0;
  }

  tamrel_logf(s.log, 10, "opening %s\n", path.c_str());
  tamrel_logf(s.log, 10, "starting with line %d at %ld, seekset=%i\n", r.current_lineno,
              r.current_offset, 0);

  // Lines are found again by counting them: a fresh file loses its first line
  // here, a resumed one everything up to and including its `run` line.
  std::rewind(fp.get());
  char buffer[kLineChars + 1];
  for (int64_t skipped = 0; skipped < static_cast<int64_t>(lineno) + 1; ++skipped) {
    if (!read_line(fp.get(), buffer)) break;
  }

  l_context ctx{path.c_str(), lineno};
  while (read_line(fp.get(), buffer)) {
    ++ctx.line_number;
    if (r.current_fstatus == 1) {
      r.current_fp = std::move(fp);
      return 1;
    }
    r.last_error.clear();
    if (l_process_line(s, buffer, ctx, fp.get()) < 0) {
      fp.reset();
      if (r.last_error.empty()) {
        r.last_error =
            path + " line " + std::to_string(ctx.line_number + 1) + ": line not accepted";
      }
      tamrel_logf(s.log, 40, "FILE: %s LINE: %s", path.c_str(), buffer);
      if (std::FILE* log = s.log.handle()) {
        std::fprintf(log, "Error in load..l_process_line;FILE: %s LINE: %s \n", path.c_str(),
                     buffer);
        std::fflush(log);
      }
      return -1;
    }
  }

  if (r.current_fstatus == 1) {
    // `run` on the last line: the next portion starts at the end of the file
    // and reads nothing.
    r.current_fp = std::move(fp);
    return 1;
  }
  fp.reset();
  if (top_level && !close_open_sections(s, ctx)) return -1;
  return 0;
}

namespace {

// Files nested deeper than load() accepts are never read, so their lines
// cannot run.
void scan_for_execute(Sim& s, const std::string& path, int depth, std::vector<std::string>& seen) {
  if (depth > kMaxIncludeDepth) return;
  for (const std::string& earlier : seen) {
    std::error_code ec;
    if (earlier == path || std::filesystem::equivalent(earlier, path, ec)) return;
  }
  seen.push_back(path);
  // A file that cannot be opened is reported when the portion that names it is read.
  FilePtr fp = open_file(path, "rb");
  if (!fp) return;
  char buffer[kLineChars + 1];
  char* words[kMaxWords + 1];
  if (!read_line(fp.get(), buffer)) return;  // the title line is never interpreted
  for (int32_t line = 1; read_line(fp.get(), buffer); ++line) {
    const int n = l_scan_line(buffer, words);
    if (n == 0) continue;
    const l_keyword code = l_lookup_keyword(words[0]);
    if (code == kw_include && n >= 2) {
      scan_for_execute(s, words[1], depth + 1, seen);
    } else if (code == kw_execute) {
      std::string command;
      for (int i = 1; i < n; ++i) command += (i > 1 ? " " : "") + std::string(words[i]);
      tamrel_logf(s.log, 40, "%s line %d: %s%s\n", path.c_str(), line + 1, kExecuteRefused,
                  command.c_str());
      stop("%s line %d: %s%s", path.c_str(), line + 1, kExecuteRefused, command.c_str());
    }
  }
}

}  // namespace

void refuse_execute_lines(Sim& s, const std::string& path) {
  std::vector<std::string> seen;
  scan_for_execute(s, path, 1, seen);
}

int process_include(Sim& s, const Words& w) {
  ReaderState& r = s.reader;
  if (!w.need(2)) return -1;
  std::string name = w[1];
  if (r.include_depth >= kMaxIncludeDepth) {
    l_errorf(s, w.ctx, "includes nested too deeply at %s", name.c_str());
    return -1;
  }
  if (already_open(r, name)) {
    l_errorf(s, w.ctx, "include of a file that is already being read: %s", name.c_str());
    return -1;
  }
  tamrel_logf(s.log, 10, "loading %s\n", name.c_str());
  // A rejected line of the included file rejects the include line too, so
  // the run stops as for a rejected line of the supervisory file; the reason
  // already names the included file and its line.
  const int result = load(s, name);
  tamrel_logf(s.log, 10, "done loading %s\n", name.c_str());
  return result < 0 ? -1 : 0;
}

int process_run(Sim& s, const Words& w, std::FILE* file) {
  ReaderState& r = s.reader;
  if (r.include_depth > 1) {
    // The resumption point can only be kept for the outermost file.
    l_error(s, w.ctx, "run is not allowed in an included file");
    return -1;
  }
  r.current_offset = std::ftell(file);
  r.current_fstatus = 1;
  r.current_lineno = w.ctx.line_number;
  tamrel_logf(s.log, 10, "current_offset: %ld; line: %d\n", r.current_offset, r.current_lineno);
  return 0;
}

}  // namespace tamrel

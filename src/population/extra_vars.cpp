/*
 * Keeps a vector of extra float values for each person and moves it to and from .opox text.
 * read_xtra finds each person through the id index, which must therefore be filled already, and
 * stores the values with put_extra; write_xtra prints them back through get_extra. size_of_extra
 * bounds the positions on every path, and a position outside it stops the run.
 */
#include "population/extra_vars.h"

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "population/id_index.h"
#include "population/text_input.h"
#include "state/sim.h"
#include "types/records.h"

namespace tamrel {

namespace {

// The extra-variable file is read as a stream of numbers in which line ends
// count as white space, except that after a person's last value the rest of
// that line is dropped.
class NumberStream {
 public:
  explicit NumberStream(std::FILE* file) : lines_(file) {}

  // Moves to the next number, across line ends; false at end of input.
  bool skip_space() {
    for (;;) {
      if (have_line_) {
        while (is_space(*cursor_)) ++cursor_;
        if (*cursor_ != '\0') return true;
      }
      if (!lines_.next()) {
        have_line_ = false;
        return false;
      }
      have_line_ = true;
      cursor_ = lines_.c_str();
    }
  }
  void drop_rest_of_line() { have_line_ = false; }
  // Returned by reference so that the scan functions can move it past a number. It points at one
  // only after skip_space has returned true.
  const char*& cursor() { return cursor_; }
  int line() const { return lines_.number(); }

 private:
  LineReader lines_;
  const char* cursor_ = nullptr;
  bool have_line_ = false;
};

void write_log_directly(Sim& s, const char* text) {
  if (std::FILE* f = s.log.handle()) {
    std::fputs(text, f);
    std::fputc('\n', f);
    // Flushed at once, because the caller may stop the run right after.
    std::fflush(f);
  }
}

}  // namespace

void put_extra(Sim& s, person& p, int position, float value) {
  if (position < 0 || position >= s.opt.size_of_extra) {
    stop("Attempt to write stupid number of extra vars %s", std::to_string(position).c_str());
  }
  // Grows only as far as the position written, with zeros in between: position 3 on an empty
  // vector leaves four values, the first three 0.
  if (p.extra.size() <= static_cast<size_t>(position)) {
    p.extra.resize(static_cast<size_t>(position) + 1, 0.0f);
  }
  p.extra[static_cast<size_t>(position)] = value;
}

float get_extra(Sim& s, const person* p, int position) {
  if (position < 0 || position >= s.opt.size_of_extra) {
    stop("Attempt to read stupid position in extra vars: %d", position);
  }
  if (p == nullptr) stop("Attempt to reference extra variable of nonexistant person\n");
  if (p->extra.empty()) {
    stop("Attempt to reference uninitialized extra variable personid:%d\n", p->id);
  }
  // A position can lie within size_of_extra and still be beyond the highest one written for this
  // person.
  if (static_cast<size_t>(position) >= p->extra.size()) {
    stop("Attempt to read uninitialized value in get_extra\n");
  }
  return p->extra[static_cast<size_t>(position)];
}

int read_xtra(Sim& s, std::FILE* file, int count) {
  const int size = s.opt.size_of_extra;
  if (size <= 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "size_of_xtra is %d yet you want me to read an .opox file.  Set size_of_xtra to "
                  "number of xtra variables in .sup or in more likely in enhancement code",
                  size);
    stop("%s\n", buffer);
  }
  const std::string& name = s.files.xtra_file_name;
  NumberStream in(file);
  int n = 1;
  // With size_of_extra 2, the lines "7 1.5" and "2.5 note" give person 7 both values, and "note"
  // is dropped.
  while (n <= count && in.skip_space()) {
    int32_t id = 0;
    Scan r = scan_int(in.cursor(), id);
    if (r == Scan::out_of_range) {
      stop(".opox file %s line %d: person id is out of range", name.c_str(), in.line());
    }
    if (r == Scan::none) {
      char buffer[128];
      std::snprintf(buffer, sizeof buffer, "can't find person id in line %d of .opox file", n);
      write_log_directly(s, buffer);
      stop("can't find person id in line %d of .opox file", n);
    }
    person* p = static_cast<person*>(lookup_data(s, 0, id));
    // An unknown person is logged and passed over, yet still counts as one of the count records.
    if (p == nullptr) {
      char buffer[128];
      std::snprintf(buffer, sizeof buffer,
                    "Error reading opox person id %d gives null pointer back", id);
      write_log_directly(s, buffer);
      ++n;
      in.drop_rest_of_line();
      continue;
    }
    for (int k = 0; k < size; ++k) {
      float value = 0.0f;
      // The end of the input counts as a missing value, so a record cut short stops the run below.
      r = in.skip_space() ? scan_float(in.cursor(), value) : Scan::none;
      if (r == Scan::out_of_range) {
        stop(".opox file %s line %d: value %d of person %d is out of range", name.c_str(),
             in.line(), k, id);
      }
      if (r == Scan::none) stop("bad input reading  %d'th col pid=%d of opox", k, id);
      put_extra(s, *p, k, value);
    }
    ++n;
    in.drop_rest_of_line();
  }
  // n starts at 1 and rises after each record, so n - 1 were taken, unknown persons included.
  const int read = n - 1;
  if (read != count) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "WARNING: Read %d from .opop and %d from .opox", count,
                  read);
    logmsg(s.log, "%s", buffer);
  }
  return read;
}

void write_xtra(Sim& s, std::FILE* file) {
  logmsg(s.log, "writing extra (.opox) \n");
  const bool debug = tamrel_debug_on();
  for (const person& p : s.pop.persons) {
    if (p.extra.empty()) {
      if (debug) logmsg(s.log, "%s\n", "skipping row in .opox for want of data in extra");
      continue;
    }
    std::fprintf(file, "%6d ", p.id);
    // A person with any values needs all size_of_extra of them, since get_extra stops the run at a
    // position beyond the vector.
    for (int k = 0; k < s.opt.size_of_extra; ++k) std::fprintf(file, "%f ", get_extra(s, &p, k));
    std::fputc('\n', file);
  }
}

}  // namespace tamrel

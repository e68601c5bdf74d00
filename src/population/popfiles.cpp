/*
 * Loads the starting persons, unions and transition histories from text lines into the tables of
 * the Sim, and writes those tables back in the same column order. Persons must be read first,
 * because unions and histories find their people through the id index that read_initial_pop fills.
 * That function sets no kin pointers itself; it hands the kin ids to install. A line that does not
 * parse stops the run with its file name and line number. On output each file is written, flushed
 * and closed before the next one starts, and close_output is where write errors come to light.
 */
#include "population/popfiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "output/output_names.h"
#include "population/extra_vars.h"
#include "population/id_index.h"
#include "population/text_fields.h"
#include "population/text_input.h"
#include "random/rng.h"
#include "state/sim.h"
#include "types/records.h"

namespace tamrel {

namespace {

// Converts up to `n` integers from the line into `out`; the count converted.
// A number too large for 32 bits stops the run: scanf would leave it undefined.
int scan_ints(const char*& cursor, int32_t* out, int n, const char* what, const std::string& file,
              int line) {
  for (int i = 0; i < n; ++i) {
    Scan r = scan_int(cursor, out[i]);
    if (r == Scan::out_of_range) {
      stop("%s %s line %d: number %d is out of range", what, file.c_str(), line, i + 1);
    }
    // A short line is no error at this level. The entries of out from i on keep their old values,
    // zero for the callers here, and the count tells the caller how far the line went.
    if (r == Scan::none) return i;
  }
  return n;
}

// Zero passes, since it stands for no record: id_of writes a null link as 0, and lookup_data gives
// null for it.
void refuse_negative_id(int32_t id, const char* what, const std::string& file, int line) {
  if (id < 0) stop("%s %s line %d: negative id %d", what, file.c_str(), line, id);
}

int32_t id_of(const person* p) {
  return p == nullptr ? 0 : p->id;
}
int32_t id_of(const marriage* m) {
  return m == nullptr ? 0 : m->id;
}

// The fixed widths of the person and union lines. A value that fills its
// width gets a blank before it (past the first field), so that every line
// reads back as the values written.
constexpr int kPersonWidths[13] = {12, 3, 5, 5, 8, 13, 13, 13, 13, 13, 8, 3, 8};
// Six decimals and the point take seven of the ten, so 99.999999 still leaves one blank of
// padding, while 100.000000 fills the field and gets an extra blank.
constexpr int kFmultWidth = 10;
constexpr int kMarriageWidths[8] = {7, 13, 13, 8, 8, 4, 8, 8};

// The order of v is the order in which read_initial_pop scans: v[5] is the mother in both. A
// change to one needs the same change in the other.
void append_person_line(std::string& out, const person& p) {
  const int32_t v[13] = {p.id,
                         p.sex,
                         p.group,
                         p.next_event,
                         p.birthdate,
                         id_of(p.mother),
                         id_of(p.father),
                         id_of(p.elder_sib_mother),
                         id_of(p.elder_sib_father),
                         id_of(p.last_child),
                         id_of(p.last_marriage),
                         p.mstatus,
                         p.deathdate};
  for (int i = 0; i < 13; ++i) append_int_field(out, v[i], kPersonWidths[i], i > 0);
  append_fixed_field(out, p.fmult, kFmultWidth, true);
  out.push_back('\n');
}

// The order must match the indexes used in read_marlist. The blank before the line end does no
// harm there, as scanning stops after the eighth number.
void append_marriage_line(std::string& out, const marriage& m) {
  const int32_t v[8] = {m.id,       id_of(m.wife), id_of(m.husband),    m.start_date,
                        m.end_date, m.reason_end,  id_of(m.wife_prior), id_of(m.husband_prior)};
  for (int i = 0; i < 8; ++i) append_int_field(out, v[i], kMarriageWidths[i], i > 0);
  out.append(" \n");
}

// Writes one line per record, in blocks of about 64 KiB.
template <typename Records, typename Append>
void write_lines(const Records& records, std::FILE* file, Append append) {
  constexpr size_t kBlock = 1 << 16;
  std::string block;
  // The size is tested after a record is appended, so a block can pass kBlock by one line. The
  // spare bytes take that line without growing the string; a person line at its normal widths is
  // 128 bytes.
  block.reserve(kBlock + 256);
  for (const auto& record : records) {
    append(block, record);
    if (block.size() < kBlock) continue;
    // The result is not tested here. A failure sets the stream's error flag, which close_output
    // checks before the file is published.
    std::fwrite(block.data(), 1, block.size(), file);
    block.clear();
  }
  std::fwrite(block.data(), 1, block.size(), file);
}

// Histories link these records by address, so the table must not move its elements when it grows.
transit_record* new_transit(Sim& s, int32_t month, int32_t from, int32_t to) {
  transit_record& t = s.pop.transits.emplace_back();
  t.month = month;
  t.from_group = from;
  t.to_group = to;
  t.next = nullptr;
  return &t;
}

// A failed write (full disk, lost mount) stops the run: a truncated output
// file must not pass for a result. A complete final file gets its own name.
void close_output(Sim& s, FilePtr& file, const std::string& name) {
  // A file that was not opened is skipped and nothing is published under its name.
  if (!file) return;
  // ferror can report a write that failed earlier without setting errno, so a stale value is
  // cleared first. If errno is still 0 after a failure, the message falls back to "write error".
  errno = 0;
  bool failed = std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0;
  int error = errno;
  // release gives up ownership, so the FilePtr does not close the stream a second time. fclose
  // stands first in the condition so that it runs even after a failed flush, whose error is then
  // kept.
  if (std::fclose(file.release()) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed) {
    std::string text = "error writing output file " + name;
    tamrel_log_errno(s.log, 40, text.c_str());
    stop("error writing output file %s: %s", name.c_str(),
         error != 0 ? std::strerror(error) : "write error");
  }
  publish_output(s, name);
}

void write_population(Sim& s, std::FILE* file) {
  logmsg(s.log, "writing population (.opop) ..\n");
  if (file == nullptr) return;
  write_lines(s.pop.persons, file, append_person_line);
}

void write_marriages(Sim& s, std::FILE* file) {
  logmsg(s.log, "writing marriages (.omar)..\n");
  if (file != nullptr) {
    write_lines(s.pop.marriages, file, append_marriage_line);
  }
  logmsg(s.log, "writing marriages is done (.omar)..\n");
}

// The sequence counts down from 0 along each chain: three records give 0, -1, -2. The 0 is what
// tells read_otx that a new history begins. A person without a history gets no line.
void write_otx(Sim& s, std::FILE* file) {
  if (file == nullptr) return;
  for (const person& p : s.pop.persons) {
    int sequence = 0;
    for (const transit_record* t = p.transit_history; t != nullptr; t = t->next) {
      std::fprintf(file, "%9d %8d %6d %6d  %4d\n", p.id, t->month, t->from_group, t->to_group,
                   sequence);
      --sequence;
    }
  }
}

}  // namespace

int read_initial_pop(Sim& s, std::FILE* file) {
  const std::string& name = s.files.pop_file_name;
  // Every stop over a person line begins with the same words.
  const char* what = "dying after reading bad person from init opop: population file";
  // The index holds pointers into persons, so it is emptied before they are.
  delete_hash_table(s);
  s.pop.persons.clear();
  s.pop.transits.clear();
  // The lowest result, which an empty file keeps; each accepted person can raise it to the highest
  // group seen.
  s.pop.numgroups_in_ipop = 1;
  int count = 0;

  LineReader lines(file);
  while (lines.next()) {
    const int line = lines.number();
    const char* cursor = lines.c_str();
    // id sex group next_event birthdate mother father elder_sib_mother
    // elder_sib_father last_child last_marriage mstatus deathdate
    std::array<int32_t, 13> v{};
    double fmult = 1.0;
    int n = scan_ints(cursor, v.data(), 13, what, name, line);
    // The fourteenth number is optional. When no number follows the thirteenth, n stays 13 and
    // fmult is chosen below.
    if (n == 13) {
      Scan r = scan_double(cursor, fmult);
      if (r == Scan::out_of_range)
        stop("%s %s line %d: number 14 is out of range", what, name.c_str(), line);
      if (r == Scan::ok) n = 14;
    }

    person& p = s.pop.persons.emplace_back();
    // Even a short line is copied as far as it goes, so that sanity_check_person sees what was
    // read before the run stops.
    if (n > 0) p.id = v[0];
    if (n > 1) p.sex = v[1];
    if (n > 2) p.group = v[2];
    if (n > 3) p.next_event = v[3];
    if (n > 4) p.birthdate = v[4];
    if (n > 11) p.mstatus = v[11];
    if (n > 12) p.deathdate = v[12];

    if (n < 13) {
      tamrel_log_errno(s.log, 40, "population file: invalid input");
      if (p.mstatus == ms_null) p.mstatus = ms_single;
      sanity_check_person(s, p);
      stop("%s %s line %d: not a person line (%d of 13 or 14 numbers)", what, name.c_str(), line,
           n);
    }
    if (p.id < 0) sanity_check_person(s, p);  // logs the invalid id first
    // Indexes 1 to 4 are sex, group, next_event and birthdate; the others up to 10 are ids, which
    // may be 0 but not negative.
    for (int i = 0; i < 11; ++i) {
      if (i < 1 || i > 4) refuse_negative_id(v[static_cast<size_t>(i)], what, name, line);
    }

    if (n == 14) {
      p.fmult = fmult;
      if (p.sex == 1) {
        // For a woman, 0 asks for a random multiplier, while a man keeps the 0. Each draw advances
        // the run's random stream, so the number of such women affects the draws that come later.
        if (p.fmult == 0.0) p.fmult = fertmult(s.rng);
        if (p.fmult > 100.0)
          tamrel_logf(s.log, 10, "warning--fmult > 100. Is the format correct?\n");
      }
    } else {
      p.fmult = p.sex == 1 ? fertmult(s.rng) : 0.0;
    }
    // Must come before the range test below, which starts at ms_single.
    if (p.mstatus == ms_null) p.mstatus = ms_single;

    // The check only tells that something is wrong, so the field is worked out again in this
    // order, with birthdate named when the first three pass. With sex 3 and a valid id, field is
    // "sex" and its first letter selects the value 3.
    if (sanity_check_person(s, p) != 0) {
      const char* field = p.id <= 0                       ? "id"
                          : (p.sex != 0 && p.sex != 1)    ? "sex"
                          : (p.group < 1 || p.group > 59) ? "group"
                                                          : "birthdate";
      const int value = p.id <= 0         ? p.id
                        : field[0] == 's' ? p.sex
                        : field[0] == 'g' ? p.group
                                          : p.birthdate;
      stop("%s %s line %d: person %d has invalid %s %d", what, name.c_str(), line, p.id, field,
           value);
    }
    // Marital status indexes the rate tables later on.
    if (p.mstatus < ms_single || p.mstatus > ms_cohabiting) {
      stop("%s %s line %d: person %d has invalid marital status %d", what, name.c_str(), line, p.id,
           p.mstatus);
    }
    s.pop.numgroups_in_ipop = std::max(s.pop.numgroups_in_ipop, p.group);
    // The index keeps the address of p, so persons must not move as the table grows. The six ids
    // are mother, father, the two elder siblings, last child and last marriage.
    install(s, 0, p.id, &p, v[5], v[6], v[7], v[8], v[9], v[10]);
    ++count;
  }
  return count;
}

// Needs the persons in the index already. A prior union is found only if its line came earlier in
// the file.
void read_marlist(Sim& s, std::FILE* file) {
  const std::string& name = s.files.mar_file_name;
  const char* what = "marriage file";
  s.pop.marriages.clear();

  LineReader lines(file);
  while (lines.next()) {
    const int line = lines.number();
    // Blank lines are passed over only here; in the person and transition files they count as
    // short lines and stop the run.
    if (is_blank(lines.c_str())) continue;
    const char* cursor = lines.c_str();
    // id wife husband start_date end_date reason_end wife_prior husband_prior
    std::array<int32_t, 8> v{};
    int n = scan_ints(cursor, v.data(), 8, what, name, line);
    if (n < 8) {
      tamrel_log_errno(s.log, 40, "marriage file: invalid input");
      stop("%s %s line %d: not a union line (%d of 8 numbers)", what, name.c_str(), line, n);
    }
    for (size_t i : {0, 1, 2, 6, 7}) refuse_negative_id(v[i], what, name, line);

    // A running maximum over start and end dates that is not reset here, so a later date set
    // before the call stands.
    s.pop.last_event_date = std::max({s.pop.last_event_date, v[3], v[4]});
    marriage& m = s.pop.marriages.emplace_back();
    m.id = v[0];
    m.start_date = v[3];
    m.end_date = v[4];
    m.reason_end = v[5];
    // Prior unions are resolved before this one enters the index, so a line
    // naming its own id as a prior gets no prior rather than a loop.
    m.wife_prior = static_cast<marriage*>(lookup_data(s, 1, v[6]));
    m.husband_prior = static_cast<marriage*>(lookup_data(s, 1, v[7]));
    install(s, 1, m.id, &m, 0, 0, 0, 0, 0, 0);
    m.wife = static_cast<person*>(lookup_data(s, 0, v[1]));
    // An unknown spouse is logged and the union is kept with a null pointer, so code that walks
    // unions must expect one.
    if (m.wife == nullptr) tamrel_logf(s.log, 10, "wife id %d gives null pointer back\n", v[1]);
    m.husband = static_cast<person*>(lookup_data(s, 0, v[2]));
    if (m.husband == nullptr)
      tamrel_logf(s.log, 10, "husband id %d gives null pointer back\n", v[2]);
  }
}

// Rebuilds each chain from the order of the lines. Sequences 0, -1, -2, 0 give one history of
// three records and the start of another.
void read_otx(Sim& s, std::FILE* file) {
  const std::string& name = s.files.otx_file_name;
  const char* what = "otx file";
  transit_record* previous = nullptr;
  bool any_line = false;
  bool skipping = false;  // the current history belongs to nobody

  LineReader lines(file);
  while (lines.next()) {
    const int line = lines.number();
    const char* cursor = lines.c_str();
    // person id, month, from_group, to_group, sequence
    std::array<int32_t, 5> v{};
    if (scan_ints(cursor, v.data(), 5, what, name, line) < 5) {
      tamrel_log_errno(s.log, 40, "otx file: invalid input");
      stop("otx file: invalid input: %s line %d: not a transition line (5 numbers)", name.c_str(),
           line);
    }
    refuse_negative_id(v[0], what, name, line);
    if (v[4] != 0) {
      // Without this test the first continuing line would be linked through a null previous.
      if (!any_line) {
        stop("%s %s line %d: sequence %d continues a history that has no line before it", what,
             name.c_str(), line, v[4]);
      }
      if (!skipping) {
        transit_record* t = new_transit(s, v[1], v[2], v[3]);
        // previous is set here: the latest line with sequence 0 found its person, or skipping
        // would be true.
        previous->next = t;
        previous = t;
      }
    } else {
      // Set before the lookup, so that lines continuing a skipped history are dropped quietly
      // instead of being refused as having no start.
      any_line = true;
      person* p = static_cast<person*>(lookup_data(s, 0, v[0]));
      skipping = p == nullptr;
      if (skipping) {
        tamrel_logf(s.log, 30,
                    "%s %s line %d: person id %d names nobody; its transition records are skipped",
                    what, name.c_str(), line, v[0]);
        continue;
      }
      transit_record* t = new_transit(s, v[1], v[2], v[3]);
      p->transit_history = t;
      previous = t;
    }
  }
}

// Gives the same layout as the whole-table writer. There is no test for a null file, so the caller
// must pass an open one.
void write_person(const person& p, std::FILE* file) {
  std::string line;
  append_person_line(line, p);
  std::fwrite(line.data(), 1, line.size(), file);
}

void write_marriage(const marriage& m, std::FILE* file) {
  std::string line;
  append_marriage_line(line, m);
  std::fwrite(line.data(), 1, line.size(), file);
}

// Both branches write persons, unions, extra values and transitions in that order and differ in
// their log lines. Closing empties the chosen FilePtr, so another call for the same kind of files
// needs them opened again.
void write_popfiles(Sim& s, int segment) {
  RunFiles& f = s.files;
  const bool final_files = segment == 0;
  FilePtr& pop = final_files ? f.fd_out_pop : f.fd_out_pop_seg;
  FilePtr& mar = final_files ? f.fd_out_mar : f.fd_out_mar_seg;
  FilePtr& xtra = final_files ? f.fd_out_xtra : f.fd_out_xtra_seg;
  FilePtr& otx = final_files ? f.fd_out_otx : f.fd_out_otx_seg;
  const std::string& pop_name = final_files ? f.pop_out_name : f.pop_out_name_seg;
  const std::string& mar_name = final_files ? f.mar_out_name : f.mar_out_name_seg;
  const std::string& xtra_name = final_files ? f.xtra_out_name : f.xtra_out_name_seg;
  const std::string& otx_name = final_files ? f.otx_out_name : f.otx_out_name_seg;
  const bool with_extra = s.opt.size_of_extra > 0;
  // With a single group no transition lines are written.
  const bool with_transits = s.rates.numgroups > 1;

  write_population(s, pop.get());
  close_output(s, pop, pop_name);
  if (!final_files) {
    logmsg(s.log, "writing marriage list (.omar) ..\n");
    write_marriages(s, mar.get());
    close_output(s, mar, mar_name);
    logmsg(s.log, "writing marriages is done 2 - file is closed(.omar)..\n");
    if (with_extra) {
      logmsg(s.log, "writing extra file (.opox) ..\n");
      if (xtra) write_xtra(s, xtra.get());
    }
    // Closed even when no extra values were written, so an open file is still published, though
    // empty.
    close_output(s, xtra, xtra_name);
    if (with_transits) {
      logmsg(s.log, "writing transition history file (.otx) ..\n");
      write_otx(s, otx.get());
    }
    close_output(s, otx, otx_name);
  } else {
    logmsg(s.log, "before  g4 writing write_marriages..\n");
    write_marriages(s, mar.get());
    close_output(s, mar, mar_name);
    logmsg(s.log, "writing marriages is done 2 - file is closed(.omar)..\n");
    if (with_extra) {
      logmsg(s.log, "before writing write_extra..\n");
      if (xtra) write_xtra(s, xtra.get());
      logmsg(s.log, "after writing write_extra..\n");
    }
    close_output(s, xtra, xtra_name);
    logmsg(s.log, "close extra file (.opox) ..\n");
    if (with_transits) {
      logmsg(s.log, "writing transition hist (.otx)..\n");
      write_otx(s, otx.get());
    }
    close_output(s, otx, otx_name);
    logmsg(s.log, "closing transition history file (.otx) ..\n");
  }
  logmsg(s.log, "end of write_popfiles...\n");
}

}  // namespace tamrel

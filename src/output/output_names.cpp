/*
 * Builds the names of a run's result files, clears away what an earlier run left under them, and
 * opens and later renames the files. create_output_fn_dir makes the directory and puts one common
 * prefix into RunFiles; prepare_output_files for segment 0 then adds the suffixes in place.
 * refuse_overwriting_inputs and remove_earlier_results add those suffixes themselves, so they need
 * the bare prefix and belong between these two calls. publish_output finally moves a finished
 * partial file to the name fixed here.
 */
#include "output/output_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "state/sim.h"

namespace tamrel {

namespace fs = std::filesystem;

namespace {

const char* const kOpenFailure = "-------------Error in open_write: can*t open file.";

// Whatever paths lead to them: the same device and file number.
bool same_file(const std::string& a, const std::string& b) {
  struct stat first, second;
  // A failed stat, as for a destination that does not exist yet, counts as different files, so a
  // first copy goes ahead.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Copies the supervisory file byte for byte into the output directory, so the
// results carry the exact input that produced them.
void copy_supervisory_file(Sim& s, const std::string& dir, const std::string& base) {
  // A source that cannot be opened is only logged and the run goes on without the copy, while a
  // destination that cannot be opened stops it.
  FilePtr source = open_file(s.rate_file_name, "rb");
  if (!source) {
    tamrel_logf(s.log, 40, "Could not open source rate file: %s\n", std::strerror(errno));
    return;
  }
  std::string destination = dir;
  append_bounded(destination, base.c_str(), "supervisory file destination");
  tamrel_logf(s.log, 10, "Supervisory file destination path: %s\n", destination.c_str());
  // Opening the destination for writing would empty the source when both
  // names lead to one file (a run of the copy an earlier run left there).
  if (same_file(s.rate_file_name, destination)) {
    tamrel_logf(s.log, 20, "The supervisory file %s is already the copy in the output directory\n",
                s.rate_file_name.c_str());
    return;
  }
  FilePtr target = open_file(destination, "wb");
  if (!target) {
    stop("Could not open destination file: %s (%s)", destination.c_str(), std::strerror(errno));
  }
  char block[1024];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, source.get())) > 0) {
    std::fwrite(block, 1, n, target.get());
  }
}

void open_output(Sim& s, FilePtr& handle, const std::string& name) {
  handle = open_file(name, "w");
  if (!handle) report_open_failure(s, name);
}

// The final files of an earlier run in the same directory would look like
// this run's results if this run does not complete.
void open_partial_output(Sim& s, FilePtr& handle, const std::string& name) {
  // ENOENT only means that no earlier result was there. After any other error the old file may
  // still exist, so the run stops.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) report_open_failure(s, name);
  open_output(s, handle, partial_name(name));
}

}  // namespace

// Trailing delimiters are skipped first, then the component runs back to the delimiter before it:
// with / as a delimiter, "runs/a.sup/" gives end 9 and start 5, hence "a.sup". When false is
// returned, base is left untouched.
bool get_basename(const std::string& path, const char* delimiters, size_t buffer_size,
                  std::string& base) {
  if (path.size() >= buffer_size) return false;
  size_t end = path.find_last_not_of(delimiters);
  if (end == std::string::npos) return false;
  size_t start = path.find_last_of(delimiters, end);
  start = (start == std::string::npos) ? 0 : start + 1;
  base = path.substr(start, end - start + 1);
  return true;
}

void append_bounded(std::string& buffer, const char* piece, const char* what) {
  if (piece == nullptr) stop("Missing string while building %s", what);
  // The 1 is for the terminator, so a result of 1023 characters still fits and one of 1024 stops
  // the run.
  size_t needed = buffer.size() + std::strlen(piece) + 1;
  if (needed > kMaxName) stop("%s is too long (%zu bytes, max %zu)", what, needed, kMaxName);
  buffer += piece;
}

bool plain_result_suffix(const std::string& suffix) {
  // Two dots are refused wherever they stand, so "a..b" fails too; an empty suffix passes.
  return suffix.find_first_of("/\\") == std::string::npos && suffix.find("..") == std::string::npos;
}

// For rate file "runs/a.sup", seed 7 and suffix "x" the directory is "sim_results_a.sup_7_x/",
// relative to the working directory, and the prefix is that path followed by "result". Failures to
// make the directory stop the run, so a return means it exists.
int create_output_fn_dir(Sim& s) {
  if (!plain_result_suffix(s.result_suffix)) {
    stop(
        "%s%s\": it becomes part of the output directory's name, which may not lead to "
        "another folder",
        kSuffixRefused, s.result_suffix.c_str());
  }
  std::string base;
  // Stays null when no base name is found; append_bounded then stops the run rather than building
  // a directory name without it.
  const char* base_piece = nullptr;
  if (get_basename(s.rate_file_name, "/\\", kMaxName, base)) {
    tamrel_logf(s.log, 10, "Basename of sup file: %s\n", base.c_str());
    base_piece = base.c_str();
  } else {
    tamrel_logf(s.log, 40, "No sup file provided or buffer too small for output directory setup");
  }
  std::string seed = std::to_string(static_cast<long>(s.original_seed));

  std::string dir = "sim_results_";
  append_bounded(dir, base_piece, "output directory");
  append_bounded(dir, "_", "output directory");
  append_bounded(dir, seed.c_str(), "output directory");
  append_bounded(dir, "_", "output directory");
  append_bounded(dir, s.result_suffix.c_str(), "output directory");
  append_bounded(dir, "/", "output directory");

  std::string prefix = dir;
  append_bounded(prefix, "result", "output file prefix");

  // An existing directory is reused.
  if (::mkdir(dir.c_str(), 0777) != 0) {
    // Saved at once, because the stat below can overwrite errno.
    const int error = errno;
    struct stat info;
    // EEXIST is also reported when something other than a directory has this name, so the type is
    // checked. The message then gives ENOTDIR, which says why the existing entry cannot be used.
    if (error != EEXIST || ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      stop("can't create output directory %s: %s", dir.c_str(),
           std::strerror(error == EEXIST ? ENOTDIR : error));
    }
  }

  tamrel_logf(s.log, 20, "Preparing output directory %s\n", dir.c_str());
  tamrel_logf(s.log, 10, "Copying supervisory file %s -> %s\n", s.rate_file_name.c_str(),
              prefix.c_str());

  RunFiles& f = s.files;
  f.output_dir = dir;
  // All seven names start out equal. The suffixes that tell the four population files apart come
  // only with segment 0.
  f.pop_out_name = f.mar_out_name = f.xtra_out_name = f.pyr_file_name = f.stat_file_name =
      f.prefix_out_name = f.otx_out_name = prefix;
  f.log_file_name = dir;
  append_bounded(f.log_file_name, "logfile.log", "log file path");

  copy_supervisory_file(s, dir, base);
  return 0;
}

// Segment 0 must come first, and once per run: it appends the suffixes in place, so a second call
// would produce ".opop.opop". Later segments build on its names.
void prepare_output_files(Sim& s, int segment) {
  logmsg(s.log, "--t prepare_output_files_1 \n");
  RunFiles& f = s.files;
  if (segment == 0) {
    append_bounded(f.pop_out_name, ".opop", "output file name");
    append_bounded(f.mar_out_name, ".omar", "output file name");
    append_bounded(f.xtra_out_name, ".opox", "output file name");
    append_bounded(f.otx_out_name, ".otx", "output file name");
    // In segment 0 the segment names are the final names, not the partial names the files are
    // being written under.
    f.pop_out_name_seg = f.pop_out_name;
    f.mar_out_name_seg = f.mar_out_name;
    f.xtra_out_name_seg = f.xtra_out_name;
    f.otx_out_name_seg = f.otx_out_name;
    open_partial_output(s, f.fd_out_pop, f.pop_out_name);
    open_partial_output(s, f.fd_out_mar, f.mar_out_name);
    open_partial_output(s, f.fd_out_xtra, f.xtra_out_name);
    open_partial_output(s, f.fd_out_otx, f.otx_out_name);
    // Tells publish_output that these four files exist under partial names, so that a missing one
    // counts as an error.
    f.finals_partial = true;
    return;
  }
  std::string number = std::to_string(segment);
  // Copied afresh from the final names each time so that numbers do not pile up: segments 2 and 3
  // give ".opop2" and ".opop3", not ".opop23".
  f.pop_out_name_seg = f.pop_out_name;
  f.mar_out_name_seg = f.mar_out_name;
  f.xtra_out_name_seg = f.xtra_out_name;
  f.otx_out_name_seg = f.otx_out_name;
  append_bounded(f.pop_out_name_seg, number.c_str(), "output file name");
  append_bounded(f.mar_out_name_seg, number.c_str(), "output file name");
  append_bounded(f.xtra_out_name_seg, number.c_str(), "output file name");
  append_bounded(f.otx_out_name_seg, number.c_str(), "output file name");
  open_output(s, f.fd_out_pop_seg, f.pop_out_name_seg);
  open_output(s, f.fd_out_mar_seg, f.mar_out_name_seg);
  open_output(s, f.fd_out_xtra_seg, f.xtra_out_name_seg);
  open_output(s, f.fd_out_otx_seg, f.otx_out_name_seg);
}

namespace {

// Stems of the files a run writes: the population files, each perhaps
// followed by a segment number and the partial suffix, and the census files,
// always numbered.
struct ResultStem {
  std::string stem;
  // The census stem is the bare output prefix without a suffix of its own, so only a number marks
  // a file as a census file: "result12" matches, "result" does not.
  bool number_required;
};

// The population names must not carry their suffixes yet. After segment 0 has been prepared these
// stems would end in ".opop.opop" and the like, and match none of the population files.
std::vector<ResultStem> result_stems(const RunFiles& f) {
  return {{f.pop_out_name + ".opop", false},
          {f.mar_out_name + ".omar", false},
          {f.xtra_out_name + ".opox", false},
          {f.otx_out_name + ".otx", false},
          {f.stat_file_name, true}};
}

// A bare file name has an empty parent path, which cannot be listed or compared as a directory;
// "." makes it the working directory.
fs::path directory_of(const fs::path& p) {
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// equivalent sees through links but fails when a path does not exist. The comparison of normalized
// text then decides, so "out/./a" and "out/a" still agree.
bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// `name` is the stem followed by optional digits and ".part".
bool matches_stem(const std::string& name, const ResultStem& r, const std::string& stem_name) {
  // With the stem "result.opop", the name "result.opop12.part" leaves two digits and the rest
  // ".part" and matches, while "result.opop.bak" leaves ".bak" and does not.
  if (name.compare(0, stem_name.size(), stem_name) != 0) return false;
  size_t at = stem_name.size();
  size_t digits = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') {
    ++at;
    ++digits;
  }
  if (r.number_required && digits == 0) return false;
  const std::string rest = name.substr(at);
  return rest.empty() || rest == ".part";
}

bool is_result_file(const RunFiles& f, const fs::path& candidate) {
  for (const ResultStem& r : result_stems(f)) {
    const fs::path stem(r.stem);
    // The name is tested first, so the file system is asked about directories only for names that
    // already match.
    if (matches_stem(candidate.filename().string(), r, stem.filename().string()) &&
        same_directory(directory_of(candidate), directory_of(stem))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Has to run before remove_earlier_results, which would delete an input file that matches one of
// the stems.
void refuse_overwriting_inputs(Sim& s) {
  const RunFiles& f = s.files;
  for (const std::string* input :
       {&f.pop_file_name, &f.mar_file_name, &f.xtra_file_name, &f.otx_file_name}) {
    if (is_result_file(f, *input)) {
      stop(
          "The input file %s would be replaced by the results of this run (output name %s): "
          "give output_file another name",
          input->c_str(), f.pop_out_name.c_str());
    }
  }
}

void remove_earlier_results(Sim& s) {
  const RunFiles& f = s.files;
  std::vector<fs::path> directories;
  for (const ResultStem& r : result_stems(f)) {
    const fs::path dir = directory_of(r.stem);
    bool seen = false;
    // Stems usually share one directory, which then needs to be scanned only once.
    for (const fs::path& d : directories) seen = seen || same_directory(d, dir);
    if (!seen) directories.push_back(dir);
  }
  for (const fs::path& dir : directories) {
    std::error_code ec;
    // Matches are gathered first and removed after the scan, so the directory does not change
    // under its iterator. A listing error, such as a missing directory, ends the scan through ec
    // instead of throwing.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_result_file(f, it->path())) stale.push_back(it->path());
    }
    for (const fs::path& p : stale) {
      // What cannot be removed cannot be written either.
      if (::unlink(p.c_str()) != 0 && errno != ENOENT) report_open_failure(s, p.string());
      tamrel_logf(s.log, 10, "removed an earlier result %s\n", p.c_str());
    }
  }
}

void report_open_failure(Sim& s, const std::string& name) {
  // Taken before any other call here can change errno. Callers must therefore come here directly
  // after the call that failed.
  const int error = errno;
  if (s.files.fd_pyr) {
    std::fputs(kOpenFailure, s.files.fd_pyr.get());
    std::fflush(s.files.fd_pyr.get());
  }
  tamrel_logf(s.log, 40, "can't open output file %s: %s\n", name.c_str(), std::strerror(error));
  stop("%s (%s: %s)", kOpenFailure, name.c_str(), std::strerror(error));
}

std::string partial_name(const std::string& final_name) {
  return final_name + ".part";
}

void publish_output(Sim& s, const std::string& final_name) {
  const std::string partial = partial_name(final_name);
  if (std::rename(partial.c_str(), final_name.c_str()) == 0) return;
  const int error = errno;
  // Numbered files are written under their own names; a final file must
  // have been written as a partial one, so its absence is a lost result.
  const RunFiles& f = s.files;
  const bool final_file =
      f.finals_partial && (final_name == f.pop_out_name || final_name == f.mar_out_name ||
                           final_name == f.xtra_out_name || final_name == f.otx_out_name);
  // Once segment 0 has been prepared, a missing "result.opop.part" stops the run, while a missing
  // "result.opop3.part" returns quietly. Errors other than ENOENT stop the run for both kinds.
  if (error == ENOENT && !final_file) return;
  tamrel_logf(s.log, 40, "can't rename %s to %s: %s\n", partial.c_str(), final_name.c_str(),
              std::strerror(error));
  stop("can't rename output file %s to %s: %s", partial.c_str(), final_name.c_str(),
       std::strerror(error));
}

}  // namespace tamrel

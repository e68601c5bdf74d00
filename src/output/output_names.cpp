#include "output/output_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "state/sim.h"

namespace tamrel {

namespace {

const char* const kOpenFailure = "-------------Error in open_write: can*t open file.";

// Copies the supervisory file byte for byte into the output directory, so the
// results carry the exact input that produced them.
void copy_supervisory_file(Sim& s, const std::string& dir, const std::string& base) {
  FilePtr source = open_file(s.rate_file_name, "rb");
  if (!source) {
    tamrel_logf(s.log, 40, "Could not open source rate file: %s\n", std::strerror(errno));
    return;
  }
  std::string destination = dir;
  append_bounded(destination, base.c_str(), "supervisory file destination");
  tamrel_logf(s.log, 10, "Supervisory file destination path: %s\n", destination.c_str());
  FilePtr target = open_file(destination, "wb");
  if (!target) {
    stop("Could not open destination file %s: %s", destination.c_str(), std::strerror(errno));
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
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) report_open_failure(s, name);
  open_output(s, handle, partial_name(name));
}

}  // namespace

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
  size_t needed = buffer.size() + std::strlen(piece) + 1;
  if (needed > kMaxName) stop("%s is too long (%zu bytes, max %zu)", what, needed, kMaxName);
  buffer += piece;
}

int create_output_fn_dir(Sim& s) {
  std::string base;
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
    const int error = errno;
    struct stat info;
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
  f.pop_out_name = f.mar_out_name = f.xtra_out_name = f.pyr_file_name = f.stat_file_name =
      f.prefix_out_name = f.otx_out_name = prefix;
  f.log_file_name = dir;
  append_bounded(f.log_file_name, "logfile.log", "log file path");

  copy_supervisory_file(s, dir, base);
  return 0;
}

void prepare_output_files(Sim& s, int segment) {
  logmsg(s.log, "--t prepare_output_files_1 \n");
  RunFiles& f = s.files;
  if (segment == 0) {
    append_bounded(f.pop_out_name, ".opop", "output file name");
    append_bounded(f.mar_out_name, ".omar", "output file name");
    append_bounded(f.xtra_out_name, ".opox", "output file name");
    append_bounded(f.otx_out_name, ".otx", "output file name");
    f.pop_out_name_seg = f.pop_out_name;
    f.mar_out_name_seg = f.mar_out_name;
    f.xtra_out_name_seg = f.xtra_out_name;
    f.otx_out_name_seg = f.otx_out_name;
    open_partial_output(s, f.fd_out_pop, f.pop_out_name);
    open_partial_output(s, f.fd_out_mar, f.mar_out_name);
    open_partial_output(s, f.fd_out_xtra, f.xtra_out_name);
    open_partial_output(s, f.fd_out_otx, f.otx_out_name);
    return;
  }
  std::string number = std::to_string(segment);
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

void report_open_failure(Sim& s, const std::string& name) {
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
  if (std::rename(partial.c_str(), final_name.c_str()) == 0 || errno == ENOENT) return;
  const int error = errno;
  tamrel_logf(s.log, 40, "can't rename %s to %s: %s\n", partial.c_str(), final_name.c_str(),
              std::strerror(error));
  stop("can't rename output file %s to %s: %s", partial.c_str(), final_name.c_str(),
       std::strerror(error));
}

}  // namespace tamrel

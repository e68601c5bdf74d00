// The R entry of the population file writers: a table's columns written as
// lines of fixed-width fields, in one pass, straight to the file.

#include <Rcpp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "population/text_fields.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void write_failed(const std::string& path, const char* what) {
  Rcpp::stop("cannot %s '%s': %s", what, path, std::strerror(errno));
}

}  // namespace

// Writes one line per row of `columns` (a list of integer or double vectors
// of one length): field j is prefixes[j] followed by the value right-aligned
// in widths[j] characters (doubles with six decimals); `tail` ends each
// line. A field without a prefix whose value fills its width gets a blank
// before it, except the first field of the line.
RcppExport SEXP _bralvin_write_fixed_lines(SEXP path_sexp, SEXP columns_sexp, SEXP widths_sexp,
                                           SEXP prefixes_sexp, SEXP tail_sexp) {
  BEGIN_RCPP
  const std::string path = Rcpp::as<std::string>(path_sexp);
  Rcpp::List columns(columns_sexp);
  Rcpp::IntegerVector widths(widths_sexp);
  Rcpp::CharacterVector prefix_strings(prefixes_sexp);
  const std::string tail = Rcpp::as<std::string>(tail_sexp);
  const R_xlen_t n_fields = columns.size();
  if (widths.size() != n_fields || prefix_strings.size() != n_fields) {
    Rcpp::stop("one width and one prefix are needed per column");
  }
  const R_xlen_t n_rows = n_fields == 0 ? 0 : Rf_xlength(columns[0]);
  std::vector<const int*> ints(n_fields, nullptr);
  std::vector<const double*> doubles(n_fields, nullptr);
  std::vector<std::string> prefixes(n_fields);
  for (R_xlen_t j = 0; j < n_fields; ++j) {
    SEXP column = columns[j];
    if (Rf_xlength(column) != n_rows) Rcpp::stop("columns differ in length");
    if (TYPEOF(column) == INTSXP) {
      ints[j] = INTEGER(column);
    } else if (TYPEOF(column) == REALSXP) {
      doubles[j] = REAL(column);
    } else {
      Rcpp::stop("column %d is neither integer nor double", static_cast<int>(j + 1));
    }
    prefixes[j] = Rcpp::as<std::string>(prefix_strings[j]);
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) write_failed(path, "open for writing");
  std::string buffer;
  const std::size_t flush_at = std::size_t{1} << 20;
  buffer.reserve(flush_at + 4096);
  for (R_xlen_t i = 0; i < n_rows; ++i) {
    for (R_xlen_t j = 0; j < n_fields; ++j) {
      buffer += prefixes[j];
      const bool separate = j > 0 && prefixes[j].empty();
      if (ints[j] != nullptr) {
        tamrel::append_int_field(buffer, ints[j][i], widths[j], separate);
      } else {
        tamrel::append_fixed_field(buffer, doubles[j][i], widths[j], separate);
      }
    }
    buffer += tail;
    if (buffer.size() >= flush_at || i + 1 == n_rows) {
      if (std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
        write_failed(path, "write");
      }
      buffer.clear();
    }
  }
  if (std::fclose(file.release()) != 0) write_failed(path, "write");
  return R_NilValue;
  END_RCPP
}

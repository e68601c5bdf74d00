// Line-oriented reading of the population files and number conversion in the
// manner of the C library's scanf, with range checks that scanf lacks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tamrel {

// Yields the lines of a stdio stream one at a time, each whole whatever its
// length; the line end is not part of the line. A last line without a line end
// still counts as a line. The line's storage is reused, so reading allocates
// only while lines grow longer than any seen before.
class LineReader {
 public:
  explicit LineReader(std::FILE* file);
  bool next();  // false at end of input
  const char* c_str() const { return line_.c_str(); }
  int number() const { return number_; }  // 1 for the first line

 private:
  std::FILE* file_;
  std::unique_ptr<char[]> chunk_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_eof_ = false;
  std::string line_;
  int number_ = 0;
};

enum class Scan { ok, none, out_of_range };

// Each converter skips leading white space and converts one number starting
// at `cursor`, advancing it past the number on success. A number that does not
// fit the target type (or is not finite) is `out_of_range`; nothing numeric is
// `none`. Numbers need no separator, as with scanf: "1.5" read as an integer
// gives 1 and leaves ".5".
Scan scan_int(const char*& cursor, int32_t& out);
Scan scan_double(const char*& cursor, double& out);
Scan scan_float(const char*& cursor, float& out);

// True when the text holds nothing but white space.
bool is_blank(const char* text);

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace tamrel

/*
 * Cuts a stream into whole lines through a 64 KiB buffer and converts the numbers found at a
 * cursor. The cursor points into the current line, which the following call of next overwrites.
 * When no number is found, cursor and output stay as they were; a number out of range moves the
 * cursor but leaves the output alone.
 */
#include "population/text_input.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tamrel {

namespace {
constexpr size_t kChunk = 1 << 16;
}

LineReader::LineReader(std::FILE* file) : file_(file), chunk_(std::make_unique<char[]>(kChunk)) {}

bool LineReader::next() {
  line_.clear();
  bool got_any = false;
  for (;;) {
    if (pos_ == end_) {
      if (at_eof_ || file_ == nullptr) break;
      end_ = std::fread(chunk_.get(), 1, kChunk, file_);
      pos_ = 0;
      if (end_ == 0) {
        at_eof_ = true;
        break;
      }
    }
    const char* start = chunk_.get() + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    if (nl != nullptr) {
      size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line_.append(start, len);
      pos_ += len + 1;
      ++number_;
      return true;
    }
    // The chunk ends inside a line, so this part is kept and the loop reads on; a line may span
    // several chunks.
    line_.append(start, end_ - pos_);
    pos_ = end_;
    got_any = true;
  }
  if (!got_any) return false;
  ++number_;
  return true;
}

Scan scan_int(const char*& cursor, int32_t& out) {
  const char* p = cursor;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return Scan::none;
  // Digits beyond the range are still consumed so that the cursor ends where
  // scanf's would; the value is then refused as a whole.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  bool too_big = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once too big, value is no longer multiplied, so a long run of digits cannot overflow 64
    // bits.
    if (!too_big) {
      value = value * 10 + (*p - '0');
      if (value > limit) too_big = true;
    }
  }
  cursor = p;
  if (too_big) return Scan::out_of_range;
  out = static_cast<int32_t>(negative ? -value : value);
  return Scan::ok;
}

Scan scan_double(const char*& cursor, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(cursor, &end);
  if (end == cursor) return Scan::none;
  cursor = end;
  // ERANGE may also mean underflow: 1e-400 is accepted as a value at or near 0, while 1e400
  // becomes infinite and is refused.
  if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) return Scan::out_of_range;
  out = v;
  return Scan::ok;
}

Scan scan_float(const char*& cursor, float& out) {
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(cursor, &end);
  if (end == cursor) return Scan::none;
  cursor = end;
  if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0f)) return Scan::out_of_range;
  out = v;
  return Scan::ok;
}

bool is_blank(const char* text) {
  while (is_space(*text)) ++text;
  return *text == '\0';
}

}  // namespace tamrel

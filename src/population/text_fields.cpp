#include "population/text_fields.h"

#include <cstdio>

namespace tamrel {

namespace {

void append_padded(std::string& out, const char* text, int length, int width, bool separate) {
  if (separate && length >= width) out.push_back(' ');
  if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
  out.append(text, static_cast<std::size_t>(length));
}

}  // namespace

void append_int_field(std::string& out, int value, int width, bool separate) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = end;
  // The magnitude as unsigned, so that the most negative int has one too.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  if (value < 0) *--p = '-';
  append_padded(out, p, static_cast<int>(end - p), width, separate);
}

void append_fixed_field(std::string& out, double value, int width, bool separate) {
  // The widest finite double takes 309 digits before the point.
  char text[400];
  int length = std::snprintf(text, sizeof text, "%.6f", value);
  if (length < 0) length = 0;
  if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
  append_padded(out, text, length, width, separate);
}

}  // namespace tamrel

#include <cstdio>

#include "ratefile/reader.h"

namespace tamrel {

bool read_line_piece(std::FILE* file, char* buffer) {
  size_t n = 0;
  while (n < kLineChars) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      // Files written on other systems end their lines in CR LF; the pair
      // counts as one line feed, wherever a piece boundary falls.
      int d = std::getc(file);
      if (d == '\n') {
        c = '\n';
      } else if (d != EOF) {
        std::ungetc(d, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0;
}

int l_scan_line(char* line, char** words) {
  int count = 0;
  char* r = line;  // next character to look at
  for (;;) {
    while (*r == ' ' || *r == '\t') ++r;
    if (*r == '\0' || *r == '\n' || *r == '#') break;
    if (count == static_cast<int>(kMaxWords)) break;

    // The word is compacted in place: removed quotes leave the write position
    // behind the read position, never ahead of it.
    char* w = r;
    words[count++] = w;
    bool line_ends = false;
    for (;;) {
      char c = *r;
      if (c == '"') {
        ++r;
        for (;;) {
          c = *r;
          if (c == '\0') {
            line_ends = true;
            break;
          }
          if (c == '"') {
            ++r;
            break;
          }
          if (c == '\\') {
            // A backslash in quotes takes the rest of the line literally.
            ++r;
            while (*r != '\0' && *r != '\n') *w++ = *r++;
            line_ends = true;
            break;
          }
          *w++ = *r++;
        }
        if (line_ends) break;
        continue;
      }
      if (c == ' ' || c == '\t') {
        ++r;
        break;
      }
      if (c == '\0' || c == '\n' || c == '#') {
        line_ends = true;
        break;
      }
      *w++ = *r++;
    }
    *w = '\0';
    if (line_ends) break;
  }
  words[count] = nullptr;
  return count;
}

}  // namespace tamrel

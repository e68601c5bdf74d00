#include <cstdio>

#include "ratefile/reader.h"

namespace tamrel {

namespace {

// The piece's length; a line may hold zero bytes, so the terminator alone
// does not tell.
size_t read_piece(std::FILE* file, char* buffer) {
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
  return n;
}

}  // namespace

bool read_line_piece(std::FILE* file, char* buffer) {
  return read_piece(file, buffer) > 0;
}

bool opens_comment(const char* piece) {
  const char* c = piece;
  while (*c == ' ' || *c == '\t') ++c;
  if (*c == '*') return true;
  bool quoted = false;
  for (; *c != '\0'; ++c) {
    if (quoted) {
      // A backslash in quotes takes the rest of the line literally.
      if (*c == '\\') return false;
      if (*c == '"') quoted = false;
    } else if (*c == '"') {
      quoted = true;
    } else if (*c == '#') {
      return true;
    }
  }
  return false;
}

bool read_line(std::FILE* file, char* buffer) {
  const size_t n = read_piece(file, buffer);
  if (n == 0) return false;
  if (buffer[n - 1] == '\n' || !opens_comment(buffer)) return true;
  // The rest of a comment is read and dropped, however long it is.
  for (int c = std::getc(file); c != EOF && c != '\n'; c = std::getc(file)) {
  }
  return true;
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

// Internals of the supervisory-file reader shared by the loader, the
// directives and the rate sections.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ratefile/keywords.h"

namespace tamrel {

struct Sim;

// Where a line came from, so that rejections can name their place. Line
// numbers count from 0 for the first line of a file.
struct l_context {
  const char* file_name;
  int32_t line_number;
};

// The line buffer holds at most this many characters of a physical line; a
// longer line is read, counted and interpreted in pieces of this size, unless
// its first piece opens a comment (read_line).
constexpr size_t kLineChars = 1023;
// A line of kLineChars characters holds at most 512 words.
constexpr size_t kMaxWords = 512;

// Reads the next piece of a line (up to and including its line feed, at most
// kLineChars characters) into `buffer` (kLineChars + 1 bytes). A carriage
// return directly before a line feed is dropped. False at the end of the file.
bool read_line_piece(std::FILE* file, char* buffer);

// True when the piece of a line holds the start of a comment: its first word
// begins with `*`, or a `#` stands outside quotes.
bool opens_comment(const char* piece);
// Reads the next line like read_line_piece, except that a comment is never cut
// into pieces: the rest of a long line whose first piece opens a comment is
// dropped, so each call reads one physical line. False at the end of the file.
bool read_line(std::FILE* file, char* buffer);

// Splits `line` in place into words; `words` must hold kMaxWords + 1 entries and
// ends with a null pointer. Returns the number of words.
int l_scan_line(char* line, char** words);

// Start of the message for an `execute` line that the host refuses to run;
// the command follows.
constexpr const char* kExecuteRefused =
    "execute refused (running commands is switched off for this run): ";

// Reports a rejected line in the log file, with no line feed.
void l_error(Sim& s, const l_context& ctx, const char* message);
// l_error with a formatted message.
void l_errorf(Sim& s, const l_context& ctx, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Interprets one line: 0 when accepted, -1 when rejected (already reported).
int l_process_line(Sim& s, char* line, const l_context& ctx, std::FILE* file);

// Argument conversions. to_int behaves like atoi (0 without digits) but clamps
// instead of overflowing; the scan_* forms leave `out` alone when the word does
// not begin with a decimal number, like a failed formatted scan ("nan", "inf"
// and hexadecimal numbers are not taken), or when it is too large to hold.
int32_t to_int(const char* word);
bool scan_int(const char* word, int32_t& out);
bool scan_double(const char* word, double& out);
bool scan_float(const char* word, float& out);
// A decimal number too large for a double (1e400).
bool number_overflows(const char* word);

// The fields of number lines: the whole word is one decimal number that its
// type can hold ("0,01", "0.01abc" and "1x" are not). Otherwise `problem`
// says why, for the message.
bool whole_int(const char* word, int32_t& out, const char*& problem);
bool whole_double(const char* word, double& out, const char*& problem);

// Logs a formatted echo line through logmsg, which picks its level from the
// text's first word.
void echo(Sim& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The words of one keyword line, with the checks every directive shares. Each
// check reports its own rejection through l_error and returns false.
struct Words {
  Sim& s;
  const l_context& ctx;
  char** w;
  int n;

  const char* operator[](int i) const { return w[i]; }
  bool need(int count) const;
  bool group(int i, int lo, int32_t& out) const;  // lo..59
  bool dest(int i, int32_t& out) const;           // 1..59
  bool sex(int i, int32_t& out) const;            // a word giving 0 or 1
  bool mstatus(int i, int32_t& out) const;        // a word giving 0..5
  bool event_word(int i, int32_t& out) const;     // any word keyword_to_integer accepts
};

// Keyword lines, after the classification. Each returns 0 (accepted) or -1.
int process_directive(Sim& s, l_keyword code, const Words& words, std::FILE* file);
int process_rate_header(Sim& s, l_keyword code, const Words& words);
int process_lee_carter(Sim& s, l_keyword code, const Words& words);
int process_include(Sim& s, const Words& words);
int process_run(Sim& s, const Words& words, std::FILE* file);

// Number lines.
int process_rate_line(Sim& s, const l_context& ctx, char** words);
int process_kt_line(Sim& s, const l_context& ctx, char** words);

// Closes whatever rate chain or probability table is still open, as at a
// keyword line or at the end of a portion. False (after l_error) when an a_x
// or b_x section stops short of the oldest age.
bool close_open_sections(Sim& s, const l_context& ctx);

// Fill the block / row being read from one rate line.
void add_rate_block(Sim& s, int years, int months, double rate);
void add_rate_table(Sim& s, int years, int months, double prob);

// Raises the number of groups the store covers.
void raise_numgroups(Sim& s, int group);

}  // namespace tamrel

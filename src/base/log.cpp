/*
 * Sends a message to the log file, the host's console, or both. tamrel_logf is given its level,
 * while logmsg formats first and finds the level in the text; both hand over to emit. The early
 * test passes when either threshold would take the line, so emit tests each sink again. Thresholds
 * are shared by the whole process, whereas the file belongs to the caller's Log.
 */
#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/host.h"

namespace tamrel {

namespace {

constexpr int kConsoleOff = 50;
constexpr size_t kMessageBuffer = 4096;

int console_log_level = kConsoleOff;
int file_log_level = 20;

const char* prefix_for(int level) {
  if (level == 30) return "WARNING: ";
  if (level == 40) return "ERROR: ";
  return "";
}

bool needs_line_feed(const char* message) {
  size_t n = std::strlen(message);
  // An empty message still produces a line of its own.
  if (n == 0) return true;
  char last = message[n - 1];
  return last != '\n' && last != '\r';
}

void write_file_sink(std::FILE* file, int level, const char* message) {
  std::fputs(prefix_for(level), file);
  std::fputs(message, file);
  if (needs_line_feed(message)) std::fputc('\n', file);
  std::fflush(file);
}

void write_console_sink(int level, const char* message) {
  const HostHooks& hooks = host_hooks();
  // The default hooks are null, so without a host the console sink drops the message.
  if (hooks.console_write == nullptr) return;
  bool is_error = level >= 30;
  hooks.console_write(is_error, prefix_for(level));
  hooks.console_write(is_error, message);
  if (needs_line_feed(message)) hooks.console_write(is_error, "\n");
  if (hooks.console_flush != nullptr) hooks.console_flush(is_error);
}

void emit(Log& log, int level, const char* message) {
  if (log.file && level >= file_log_level) write_file_sink(log.file.get(), level, message);
  if (console_log_level != kConsoleOff && level >= console_log_level) {
    write_console_sink(level, message);
  }
}

}  // namespace

void tamrel_set_console_log_level(int level) {
  console_log_level = level;
}
void tamrel_set_file_log_level(int level) {
  file_log_level = level;
}
int tamrel_console_log_level() {
  return console_log_level;
}
int tamrel_file_log_level() {
  return file_log_level;
}

bool tamrel_debug_on() {
  return console_log_level <= 10 || file_log_level <= 10;
}

bool tamrel_log_enabled(int level) {
  return level >= file_log_level ||
         (console_log_level != kConsoleOff && level >= console_log_level);
}

void tamrel_logf(Log& log, int level, const char* format, ...) {
  // A line no sink takes is not formatted (between portions of a long
  // supervisory file most lines are below the file's level).
  if (!tamrel_log_enabled(level)) return;
  char buffer[kMessageBuffer];
  va_list args;
  va_start(args, format);
  // Text beyond 4095 characters is cut; if that loses the final line feed, the sink adds one.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  emit(log, level, buffer);
}

void tamrel_log_errno(Log& log, int level, const char* text) {
  // Fetched first, before any later library call can change errno.
  const char* reason = std::strerror(errno);
  tamrel_logf(log, level, "%s: %s", text, reason);
}

void logmsg(Log& log, const char* format, const char* text) {
  // Its level is 10, 30 or 40 by its first words; none of them is taken.
  if (!tamrel_log_enabled(40)) return;
  char buffer[kMessageBuffer];
  std::snprintf(buffer, sizeof buffer, format, text);
  int level = 10;
  // Tested after formatting, so with the format "%s" the argument itself decides the level.
  if (std::strncmp(buffer, "ERROR", 5) == 0) {
    level = 40;
  } else if (std::strncmp(buffer, "WARNING", 7) == 0) {
    level = 30;
  }
  if (tamrel_log_enabled(level)) emit(log, level, buffer);
}

}  // namespace tamrel

// The leveled log: a file sink (the run's log file) and a console sink (the
// host's console), each with its own threshold.
//
// Levels: 10 debug, 20 information, 30 warning ("WARNING: "), 40 error
// ("ERROR: "); a console threshold of 50 switches the console off.
#pragma once

#include <cstdio>

#include "base/file_ptr.h"

namespace tamrel {

// The two thresholds are the only settings that outlive a run.
void tamrel_set_console_log_level(int level);
void tamrel_set_file_log_level(int level);
int tamrel_console_log_level();
int tamrel_file_log_level();

// True when either threshold lets debug (level 10) lines through; callers
// test this before formatting debug output.
bool tamrel_debug_on();

// The run's log: owns the log file while it is open.
struct Log {
  FilePtr file;
  std::FILE* handle() const { return file.get(); }
};

bool tamrel_log_enabled(int level);
void tamrel_logf(Log& log, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Logs `text`, ": " and the C library's text for the current errno.
void tamrel_log_errno(Log& log, int level, const char* text);
// Formats one message with at most one text argument; the level comes from the
// message's first word: "ERROR" 40, "WARNING" 30, anything else 10.
void logmsg(Log& log, const char* format, const char* text = "");

}  // namespace tamrel

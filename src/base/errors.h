// Exceptions that end a run. The core throws only these; the host layer
// (R entry or command-line program) turns them into what its caller sees.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace tamrel {

// A fatal condition: the run is meaningless and stops at once. The message is
// the system's own text, exactly as formatted.
class Stop : public std::runtime_error {
 public:
  explicit Stop(const std::string& message) : std::runtime_error(message) {}
};

// The host asked the run to stop between months (Ctrl-C, R interrupt).
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// The printf-style formatting of a whole message, however long.
std::string format_message(const char* format, va_list args);

// Throws Stop with a printf-style formatted message.
[[noreturn]] void stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tamrel

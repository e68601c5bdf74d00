/*
 * Formats a message in two passes, measuring and then writing, and throws it as a Stop.
 */
#include "base/errors.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tamrel {

std::string format_message(const char* format, va_list args) {
  // Measuring uses up an argument list, so it works on a copy and leaves args for the second pass.
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(needed));
}

void stop(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = format_message(format, args);
  va_end(args);
  throw Stop(message);
}

}  // namespace tamrel

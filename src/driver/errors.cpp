/*
 * Formats a printf-style message and throws it as Stop. The length is measured first on a copy of
 * the arguments, so no message is cut; failed formatting gives an empty one.
 */
#include "driver/errors.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tamrel {

void stop(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message;
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    message.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  throw Stop(message);
}

}  // namespace tamrel

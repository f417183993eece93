/*
 * Formats printf-style lines in a fixed stack buffer: both public functions get the line and its
 * length from format_into, then one returns a string and the other hands the line to the observer.
 */
#include "lib/support/say.hpp"

#include <cstdarg>
#include <cstdio>

namespace planejoin {

namespace {

constexpr std::size_t line_room = 8192;

// The line's length in `line` (of line_room bytes), or -1 where the
// format fails.
int format_into(char* line, const char* format, va_list arguments) {
  const int length = std::vsnprintf(line, line_room, format, arguments);
  if (length < 0) {
    return -1;
  }
  // vsnprintf returns the length the uncut line would have, so 9000 becomes 8191, the bytes really
  // held before the null.
  return static_cast<std::size_t>(length) < line_room
             ? length
             : static_cast<int>(line_room - 1);
}

}  // namespace

std::string formatted(const char* format, ...) {
  char line[line_room];
  va_list arguments;
  va_start(arguments, format);
  const int length = format_into(line, format, arguments);
  va_end(arguments);
  return length < 0 ? std::string()
                    : std::string(line, static_cast<std::size_t>(length));
}

void say(observer& watch, const char* format, ...) {
  char line[line_room];
  va_list arguments;
  va_start(arguments, format);
  const int length = format_into(line, format, arguments);
  va_end(arguments);
  if (length < 0) {
    return;
  }
  // The view points into this call's stack and is valid only until the call returns.
  watch.say(std::string_view(line, static_cast<std::size_t>(length)));
}

}  // namespace planejoin

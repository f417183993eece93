#include "lib/support/say.hpp"

#include <cstdarg>
#include <cstdio>

namespace planejoin {

void say(observer& watch, const char* format, ...) {
  // Long enough for two file names of the longest path the system takes.
  char line[8192];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) {
    return;
  }
  const auto used = static_cast<std::size_t>(length) < sizeof line
                        ? static_cast<std::size_t>(length)
                        : sizeof line - 1;
  watch.say(std::string_view(line, used));
}

}  // namespace planejoin

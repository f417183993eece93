/*
 * Formats one-line messages to standard error and ends the process. The fatal calls share one
 * route: pm_fatal_write hands over to pm_fatal_errno, that to pm_fatal, which prints through
 * pm_vmessage and leaves by pm_exit.
 */
#include "imagelib/run_end.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagelib/imagelib.hpp"

void pm_exit(int status) {
  std::exit(status);
}

void pm_vmessage(const char* format, va_list arguments) {
  // Long enough for two file names of the longest path the system takes;
  // a longer message is cut, never lost.
  char line[9000];
  const int prefix = std::snprintf(line, sizeof line, "%s: ", pm_progname());
  std::size_t used = prefix < 0 ? 0 : static_cast<std::size_t>(prefix);
  if (used < sizeof line) {
    const int text =
        std::vsnprintf(line + used, sizeof line - used, format, arguments);
    used += text < 0 ? 0 : static_cast<std::size_t>(text);
  }
  // vsnprintf returns the length the whole text needed, so `used` can pass the buffer's end: 12000
  // becomes 8998, the line feed takes that place and 8999 bytes go out.
  if (used > sizeof line - 2) {
    used = sizeof line - 2;
  }
  line[used++] = '\n';
  std::fwrite(line, 1, used, stderr);
}

void pm_message(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  pm_vmessage(format, arguments);
  va_end(arguments);
}

void pm_fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  pm_vmessage(format, arguments);
  va_end(arguments);
  pm_exit(exit_failure);
}

void pm_fatal_errno(const char* what, int errnum) {
  pm_fatal("%s: %s", what, std::strerror(errnum != 0 ? errnum : EIO));
}

void pm_fatal_write(int errnum) {
  pm_fatal_errno("error writing the image", errnum);
}

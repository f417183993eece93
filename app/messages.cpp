/*
 * Puts each message together in a local buffer, behind the program's name and an optional context,
 * and hands it to standard error in one piece. The name and the context are kept for the whole
 * process, so setting either changes every later message.
 */
#include "app/messages.hpp"

#include <cstdio>

namespace planejoin {

namespace {

const char* invocation_name = "planejoin";
char message_context[64];

}  // namespace

// Keeps the pointer, not a copy: the text must outlive every later message.
void pm_set_progname(const char* name) {
  invocation_name = name;
}

const char* pm_progname() {
  return invocation_name;
}

// Copied, so the caller's text may go away; anything past 63 characters is cut.
void pm_set_message_context(const char* context) {
  std::snprintf(message_context, sizeof message_context, "%s",
                context != nullptr ? context : "");
}

void pm_vmessage(const char* format, va_list arguments) {
  // Long enough for two file names of the longest path the system takes;
  // a longer message is cut, never lost.
  char line[9000];
  const int prefix =
      message_context[0] == '\0'
          ? std::snprintf(line, sizeof line, "%s: ", pm_progname())
          : std::snprintf(line, sizeof line, "%s: %s: ", pm_progname(),
                          message_context);
  std::size_t used = prefix < 0 ? 0 : static_cast<std::size_t>(prefix);
  if (used < sizeof line) {
    const int text =
        std::vsnprintf(line + used, sizeof line - used, format, arguments);
    used += text < 0 ? 0 : static_cast<std::size_t>(text);
  }
  // The print calls return the length they wanted, so a cut message leaves `used` past the end.
  // Holding it to 8998 keeps room for the line feed.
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

void pm_say_failure(const error& failure) {
  for (const message_line& line : failure.lines()) {
    if (line.bare) {
      std::fprintf(stderr, "%s\n", line.text.c_str());
    } else {
      // Passed as an argument, so that a percent sign in a file name is not read as a format.
      pm_message("%s", line.text.c_str());
    }
  }
}

}  // namespace planejoin

#include "app/answers.hpp"

#include <cerrno>
#include <cstdio>

#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/program_texts.hpp"
#include "app/run_end.hpp"

namespace planejoin {

namespace {

// --help and --version answer on standard output; a failed write there must
// not pass as success.
// `written` is what printing the answer returned, and `error` the errno it
// left: an answer longer than the stream's buffer fails while it is printed.
[[noreturn]] void finish_answer(int written, int error) {
  if (written < 0) {
    pm_fatal_errno("error writing to standard output", error);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    pm_fatal_errno("error writing to standard output", errno);
  }
  pm_exit(exit_image_written);
}

}  // namespace

void answer_help() {
  errno = 0;
  const int written = std::printf(
      "usage: %s %s\n   or: %s %s\n%s\n%s%s%s", pm_progname(), usage_text,
      pm_progname(), usage_one_file_text, usage_options().c_str(),
      help_before_options, options_help().c_str(), help_after_options);
  finish_answer(written, errno);
}

void answer_version() {
  errno = 0;
  const int written = std::fputs(version_text, stdout);
  finish_answer(written, errno);
}

}  // namespace planejoin

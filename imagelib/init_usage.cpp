#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

const char* invocation_name = "planejoin";

// What the program said of itself through pm_describe_program.
const char* usage_operands = "";
const char* help_body = "";
const char* version_line = "";

// --help and --version answer on standard output; a failed write there must
// not pass as success.
[[noreturn]] void finish_informational_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    pm_fatal_errno("error writing to standard output", errno);
  }
  pm_exit(exit_image_written);
}

}  // namespace

void pm_describe_program(const char* usage,
                         const char* help,
                         const char* version) {
  usage_operands = usage;
  help_body = help;
  version_line = version;
}

void ppm_init(int* argc, char** argv) {
  if (*argc >= 1 && argv[0] != nullptr && argv[0][0] != '\0') {
    invocation_name = argv[0];
  }
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      // Drop the separator; the operands after it are taken as they are.
      for (int j = i; j < *argc; ++j) {
        argv[j] = argv[j + 1];
      }
      --*argc;
      return;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: %s %s\n%s", invocation_name, usage_operands,
                  help_body);
      finish_informational_output();
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(version_line, stdout);
      finish_informational_output();
    }
  }
}

const char* pm_progname() {
  return invocation_name;
}

void pm_usage(const char* usage) {
  std::fprintf(stderr, "usage: %s %s\nTry '%s --help' for more information.\n",
               invocation_name, usage, invocation_name);
  pm_exit(exit_failure);
}

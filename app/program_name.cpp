#include <cstdio>
#include <new>

#include "app/messages.hpp"
#include "app/program_name.hpp"
#include "app/run_end.hpp"

namespace planejoin {

void ppm_init(int* argc, char** argv) {
  if (*argc >= 1 && argv[0] != nullptr && argv[0][0] != '\0') {
    pm_set_progname(argv[0]);
  }
  // The standard library's storage (the words of messages and options)
  // refused ends the run as pm_allocate's does, not with an exception.
  std::set_new_handler([] { pm_fatal("out of memory"); });
}

void pm_usage(const char* usage) {
  std::fprintf(stderr, "usage: %s %s\nTry '%s --help' for more information.\n",
               pm_progname(), usage, pm_progname());
  pm_exit(exit_failure);
}

}  // namespace planejoin

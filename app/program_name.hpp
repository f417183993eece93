#ifndef PLANEJOIN_APP_PROGRAM_NAME_HPP
#define PLANEJOIN_APP_PROGRAM_NAME_HPP

#include "app/messages.hpp"

namespace planejoin {

// The program's start-up and its usage report.

// Remembers the invocation name for every later message. It takes no
// options of its own out of the vector.
void ppm_init(int* argc, char** argv);

// Writes "usage: <name> <usage text>" and a hint to try --help to standard
// error and ends the process with status 1.
[[noreturn]] void pm_usage(const char* usage);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_PROGRAM_NAME_HPP

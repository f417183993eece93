#ifndef PLANEJOIN_APP_REFUSALS_HPP
#define PLANEJOIN_APP_REFUSALS_HPP

#include "app/command_line.hpp"

namespace planejoin {

// A command line the program refuses: why, in a line or two, then the
// usage report and status 1.

// The usage report: each form of the command line, then every option.
[[noreturn]] void usage();

// Says why the operands were refused, then gives the usage report.
[[noreturn]] void refuse_operands(const run_decision& decision);

// Says what is wrong with a width or height; false when nothing is.
bool report_dimension(const char* what,
                      const char* text,
                      const dimension_reading& reading);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_REFUSALS_HPP

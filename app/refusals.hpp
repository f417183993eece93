#ifndef PLANEJOIN_APP_REFUSALS_HPP
#define PLANEJOIN_APP_REFUSALS_HPP

#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace planejoin {

// A command line the program refuses: why, in a line or two, then the
// usage report and status 1.

// The usage report: each form of the command line, then every option.
[[noreturn]] void usage();

// Why the operands were refused, a line or two (each to follow the
// program's name), as refuse_operands says it.
std::vector<std::string> refusal_lines(const run_decision& decision);

// Says why the operands were refused, then gives the usage report.
[[noreturn]] void refuse_operands(const run_decision& decision);

// What is wrong with a width or height, or empty where nothing is.
std::string dimension_refusal(const char* what,
                              const char* text,
                              const dimension_reading& reading);

// Why an input once opened is refused, a line each, or none: a lone
// operand taken for one file where it is Y4M that was no Y4M (its operand
// count, as `asked` gave it), else each of the width and height `d`
// settled that is wrong.
std::vector<std::string> opened_input_refusals(const run_decision& asked,
                                               bool not_one_file,
                                               const run_decision& d);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_REFUSALS_HPP

#ifndef PLANEJOIN_APP_COMMAND_LINE_HPP
#define PLANEJOIN_APP_COMMAND_LINE_HPP

#include <cstdint>
#include <optional>

#include "app/run_decision.hpp"

namespace planejoin {

// The operands of a command line, and the decision made from them and the
// options.

// A width or height operand read as a decimal integer: leading white space,
// one optional sign, the longest run of digits; what follows is ignored and
// no digits read as 0. Empty when the value does not fit 32 signed bits.
std::optional<std::int32_t> read_dimension(const char* text);

// A width or height operand read, then judged: 1 or more is accepted.
dimension_reading judge_dimension(const char* text);

// Decides a run from the argument vector (argument 0 the invocation name).
// Before a "--" operand, which is dropped and ends them: --help (or -h)
// and --version, the first of them deciding; long options, the value after
// "=" or as the next word, the values of a list in any case (a later one
// overrides an earlier); any other argument beginning with "--" is
// refused; everything else is an operand, in order. Three operands
// convert; a fourth beginning with "-c" (only its first two characters
// count) says the samples are studio range; WxH as the second operand
// stands for the width and the height. A one-file input also converts with
// its name alone, or its name and -c.
run_decision decide_run(int argc, const char* const* argv);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_COMMAND_LINE_HPP

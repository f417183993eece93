#ifndef PLANEJOIN_APP_RUN_INPUT_HPP
#define PLANEJOIN_APP_RUN_INPUT_HPP

#include "app/run_decision.hpp"
#include "lib/source/input.hpp"

namespace planejoin {

// INPUT opened as every run opens it, and its width and height judged: a
// one-file input that is neither plane files' operands nor a stream is
// refused for its operand count, as ever, and any failure ends the
// program. `d`, the decision the run goes on with, takes what the input
// settles (sizes and form from a Y4M header or a name).
run_input open_run_input(const run_decision& decision, run_decision& d);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_RUN_INPUT_HPP

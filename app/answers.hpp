#ifndef PLANEJOIN_APP_ANSWERS_HPP
#define PLANEJOIN_APP_ANSWERS_HPP

namespace planejoin {

// --help and --version: their answers on standard output, then the end of
// the run; a failed write there does not pass as success.
[[noreturn]] void answer_help();
[[noreturn]] void answer_version();

}  // namespace planejoin

#endif  // PLANEJOIN_APP_ANSWERS_HPP

#ifndef PLANEJOIN_APP_RUN_HPP
#define PLANEJOIN_APP_RUN_HPP

#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// The whole run, from the command line to the end of the process, with the
// row pairs converted on `fastest` or the slower path PLANEJOIN_MAX_PATH
// names (the program passes the fastest this processor runs; the tests pass
// each in turn).
[[noreturn]] void run(int argc, char** argv, const conversion_path& fastest);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_RUN_HPP

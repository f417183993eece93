#ifndef PLANEJOIN_APP_PATH_LIMIT_HPP
#define PLANEJOIN_APP_PATH_LIMIT_HPP

#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// The environment variable that caps the conversion path, for testing each
// path of a processor through the program itself: it names the fastest
// path the run may take.
inline constexpr const char* path_limit_variable = "PLANEJOIN_MAX_PATH";

// `path`, or where PLANEJOIN_MAX_PATH names a slower one, the fastest this
// processor runs that is not faster than the one named. A name this build
// does not know ends the run with a message that lists the names it knows
// and status 1, before anything is read or written.
const conversion_path& path_within_limit(const conversion_path& path);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_PATH_LIMIT_HPP

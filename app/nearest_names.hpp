#ifndef PLANEJOIN_APP_NEAREST_NAMES_HPP
#define PLANEJOIN_APP_NEAREST_NAMES_HPP

#include <string>

#include "app/run_decision.hpp"

namespace planejoin {

// For a refused option or value, the nearest the program knows, as it
// would be written ("--pix-fmt=yuv420p10le"); empty where none is near.
std::string nearest_known(const run_decision& decision);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_NEAREST_NAMES_HPP

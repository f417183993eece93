#ifndef PLANEJOIN_APP_READING_SETTING_HPP
#define PLANEJOIN_APP_READING_SETTING_HPP

#include "lib/pipeline/convert_planes.hpp"

namespace planejoin {

// The environment variable that says how the planes are read, for testing
// both ways through the program itself: `ahead` reads them on a thread of
// their own whatever their size, `in-turn` never does; unset, they are read
// ahead where that pays.
inline constexpr const char* reading_variable = "PLANEJOIN_READING";

// The way PLANEJOIN_READING names. Another value ends the run with a
// message that lists the two and status 1, before anything is read or
// written.
plane_reading plane_reading_setting();

}  // namespace planejoin

#endif  // PLANEJOIN_APP_READING_SETTING_HPP

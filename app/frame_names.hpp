#ifndef PLANEJOIN_APP_FRAME_NAMES_HPP
#define PLANEJOIN_APP_FRAME_NAMES_HPP

#include <cstdint>
#include <string>
#include <string_view>

namespace planejoin {

// The names of many frames' files, from one name with the frame number in
// it as printf writes it: %d, or %0Nd for N digits at least (N up to 20),
// once; %% is a percent sign, and no other % may stand in it.

// Whether `pattern` is such a name.
bool numbered_name(std::string_view pattern);

// Frame `frame`'s name from such a name.
std::string numbered_file(std::string_view pattern, std::uint64_t frame);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_FRAME_NAMES_HPP

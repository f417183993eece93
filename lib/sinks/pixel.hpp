#ifndef PLANEJOIN_LIB_SINKS_PIXEL_HPP
#define PLANEJOIN_LIB_SINKS_PIXEL_HPP

#include <cstdint>

namespace planejoin {

// One output pixel. Components hold 0..255 (maxval 255).
struct pixel {
  std::uint32_t r;
  std::uint32_t g;
  std::uint32_t b;
};

static_assert(sizeof(pixel) == 12, "rows of pixel are sized 12 per element");

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PIXEL_HPP

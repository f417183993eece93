#ifndef PLANEJOIN_LIB_SINKS_PACK_PIXELS_HPP
#define PLANEJOIN_LIB_SINKS_PACK_PIXELS_HPP

#include <cstddef>

#include "lib/sinks/pixel.hpp"

namespace planejoin {

// Packs `count` pixel records into 3 * count bytes, red, green, blue; each
// component keeps its low byte (they hold 0..255 at maxval 255).
void pack_pixels(const pixel* pixels, std::size_t count, unsigned char* out);

// Packs `count` pixel records into 6 * count bytes, red, green, blue, each
// component as two bytes, most significant first (maxval above 255).
void pack_wide_pixels(const pixel* pixels,
                      std::size_t count,
                      unsigned char* out);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PACK_PIXELS_HPP

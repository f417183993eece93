/*
 * Narrows 32-bit colour components to the packed bytes of an image row, in one-byte or two-byte
 * samples; the caller provides room for the whole output.
 */
#include "lib/sinks/pack_pixels.hpp"

#include <cstdint>
#include <initializer_list>

namespace planejoin {

void pack_pixels(const pixel* pixels, std::size_t count, unsigned char* out) {
  for (const pixel* p = pixels; p != pixels + count; ++p) {
    *out++ = static_cast<unsigned char>(p->r);
    *out++ = static_cast<unsigned char>(p->g);
    *out++ = static_cast<unsigned char>(p->b);
  }
}

void pack_wide_pixels(const pixel* pixels,
                      std::size_t count,
                      unsigned char* out) {
  for (const pixel* p = pixels; p != pixels + count; ++p) {
    // Bits above the low 16 are dropped; 1023 goes out as 3, then 255.
    for (const std::uint32_t component : {p->r, p->g, p->b}) {
      *out++ = static_cast<unsigned char>(component >> 8);
      *out++ = static_cast<unsigned char>(component);
    }
  }
}

}  // namespace planejoin

/*
 * Narrows pixel records to packed red, green, blue bytes, keeping the low byte of each component.
 */
#include "imagelib/pack_pixels.hpp"

void pack_pixels(const pixel* pixels, std::size_t count, unsigned char* out) {
  for (const pixel* p = pixels; p != pixels + count; ++p) {
    *out++ = static_cast<unsigned char>(p->r);
    *out++ = static_cast<unsigned char>(p->g);
    *out++ = static_cast<unsigned char>(p->b);
  }
}

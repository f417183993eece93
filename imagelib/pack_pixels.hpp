#ifndef PLANEJOIN_IMAGELIB_PACK_PIXELS_HPP
#define PLANEJOIN_IMAGELIB_PACK_PIXELS_HPP

#include <cstddef>
#include <vector>

#include "imagelib/pixel.hpp"

// Packs `count` pixel records into 3 * count bytes, red, green, blue; each
// component keeps its low byte (they hold 0..255 at maxval 255).
using pixel_pack_kernel = void (*)(const pixel* pixels,
                                   std::size_t count,
                                   unsigned char* out);

void pack_pixels_plain(const pixel* pixels,
                       std::size_t count,
                       unsigned char* out);

#if defined(PLANEJOIN_X86_KERNELS)
void pack_pixels_avx2(const pixel* pixels,
                      std::size_t count,
                      unsigned char* out);
void pack_pixels_avx512(const pixel* pixels,
                        std::size_t count,
                        unsigned char* out);
#endif

struct named_pixel_pack_kernel {
  const char* name;
  pixel_pack_kernel kernel;
};

// The packers this processor can run, the plain one first, fastest last.
std::vector<named_pixel_pack_kernel> usable_pixel_pack_kernels();

#endif  // PLANEJOIN_IMAGELIB_PACK_PIXELS_HPP

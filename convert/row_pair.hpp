#ifndef PLANEJOIN_CONVERT_ROW_PAIR_HPP
#define PLANEJOIN_CONVERT_ROW_PAIR_HPP

#include <cstdint>
#include <vector>

#include "imagelib/pixel.hpp"

// The four sample rows of one row pair.
struct row_pair_buffers {
  std::uint8_t* luma_top;
  std::uint8_t* luma_bottom;
  std::uint8_t* chroma_u;
  std::uint8_t* chroma_v;
};

// Converts the first `even_width` columns of one row pair into the first
// `even_width` pixels of `pixels_top` and `pixels_bottom`, touching nothing
// past them. Every kernel gives exactly the pixels convert_block gives.
using row_pair_kernel = void (*)(const row_pair_buffers& buffers,
                                 std::int32_t even_width,
                                 int ccir601,
                                 pixel* pixels_top,
                                 pixel* pixels_bottom);

// Blocks from `first_column` (even) up to `even_width`, one convert_block
// call each, left to right: the reference, and the tail of the fast kernels.
void convert_blocks_plain(const row_pair_buffers& buffers,
                          std::int32_t first_column,
                          std::int32_t even_width,
                          int ccir601,
                          pixel* pixels_top,
                          pixel* pixels_bottom);

void convert_row_pair_plain(const row_pair_buffers& buffers,
                            std::int32_t even_width,
                            int ccir601,
                            pixel* pixels_top,
                            pixel* pixels_bottom);

#if defined(PLANEJOIN_X86_KERNELS)
// 32 pixels per row per step; needs AVX2.
void convert_row_pair_avx2(const row_pair_buffers& buffers,
                           std::int32_t even_width,
                           int ccir601,
                           pixel* pixels_top,
                           pixel* pixels_bottom);
// 64 pixels per row per step; needs AVX-512 F, BW and VBMI.
void convert_row_pair_avx512(const row_pair_buffers& buffers,
                             std::int32_t even_width,
                             int ccir601,
                             pixel* pixels_top,
                             pixel* pixels_bottom);
#endif

struct named_row_pair_kernel {
  const char* name;
  row_pair_kernel kernel;
};

// The kernels this processor can run, the plain one first, fastest last.
std::vector<named_row_pair_kernel> usable_row_pair_kernels();

// The fastest of them, chosen once per call from the processor's features.
row_pair_kernel fastest_row_pair_kernel();

#endif  // PLANEJOIN_CONVERT_ROW_PAIR_HPP

#ifndef PLANEJOIN_CONVERT_ROW_PAIR_HPP
#define PLANEJOIN_CONVERT_ROW_PAIR_HPP

#include <cstdint>

#include "imagelib/pixel.hpp"

// The four sample rows of one row pair.
struct row_pair_buffers {
  const std::uint8_t* luma_top;
  const std::uint8_t* luma_bottom;
  const std::uint8_t* chroma_u;
  const std::uint8_t* chroma_v;
};

// The plain conversion of one row pair into pixel records, one
// convert_block call per block, left to right: the reference every faster
// kernel is held to. Writes the first `even_width` pixels of each row and
// nothing past them.
void convert_row_pair_plain(const row_pair_buffers& rows,
                            std::int32_t even_width,
                            int ccir601,
                            pixel* pixels_top,
                            pixel* pixels_bottom);

// Converts one row pair straight into packed bytes, red, green, blue per
// pixel: the upper row into `top_out`, the lower into `bottom_out`,
// 3 * even_width bytes each, and nothing past them. Every such kernel gives
// exactly the bytes of convert_block's pixels.
using packed_row_pair_kernel = void (*)(const row_pair_buffers& rows,
                                        std::int32_t even_width,
                                        int ccir601,
                                        std::uint8_t* top_out,
                                        std::uint8_t* bottom_out);

#if defined(PLANEJOIN_X86_KERNELS)
// 32 pixels of each row a step; needs AVX2.
void convert_row_pair_avx2(const row_pair_buffers& rows,
                           std::int32_t even_width,
                           int ccir601,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);
// 64 pixels of each row a step; needs AVX-512 F, BW and VBMI.
void convert_row_pair_avx512(const row_pair_buffers& rows,
                             std::int32_t even_width,
                             int ccir601,
                             std::uint8_t* top_out,
                             std::uint8_t* bottom_out);
#endif

struct named_packed_kernel {
  const char* name;
  packed_row_pair_kernel kernel;
};

// The packed kernels this processor can run, slowest first; none where
// none applies (another architecture, an older processor, or a build
// without vector kernels), and the conversion then takes the plain path.
struct packed_kernel_list {
  named_packed_kernel kernels[2] = {};
  int count = 0;
  const named_packed_kernel* begin() const { return kernels; }
  const named_packed_kernel* end() const { return kernels + count; }
};
packed_kernel_list usable_packed_kernels();

// The fastest of them, or null when there is none.
packed_row_pair_kernel fastest_packed_kernel();

#endif  // PLANEJOIN_CONVERT_ROW_PAIR_HPP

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

#endif  // PLANEJOIN_CONVERT_ROW_PAIR_HPP

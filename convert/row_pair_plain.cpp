/*
 * Converts two rows in blocks of 2 by 2 pixels that share one chroma sample, taking each block's
 * results as top left, top right, bottom left, bottom right.
 */
#include <array>

#include "convert/convert_block.hpp"
#include "convert/row_pair.hpp"

void convert_row_pair_plain(const row_pair_buffers& rows,
                            std::int32_t even_width,
                            int ccir601,
                            pixel* pixels_top,
                            pixel* pixels_bottom) {
  // The width must be even, as each pass touches column c + 1.
  for (std::int32_t c = 0; c < even_width; c += 2) {
    const std::int32_t j = c / 2;
    const std::array<pixel, 4> block = convert_block(
        rows.luma_top[c], rows.luma_top[c + 1], rows.luma_bottom[c],
        rows.luma_bottom[c + 1], rows.chroma_u[j], rows.chroma_v[j], ccir601);
    pixels_top[c] = block[0];
    pixels_top[c + 1] = block[1];
    pixels_bottom[c] = block[2];
    pixels_bottom[c + 1] = block[3];
  }
}

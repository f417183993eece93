#include <array>

#include "convert/convert_block.hpp"
#include "convert/row_pair.hpp"

void convert_blocks_plain(const row_pair_buffers& buffers,
                          std::int32_t first_column,
                          std::int32_t even_width,
                          int ccir601,
                          pixel* pixels_top,
                          pixel* pixels_bottom) {
  for (std::int32_t c = first_column; c < even_width; c += 2) {
    const std::int32_t j = c / 2;
    const std::array<pixel, 4> block =
        convert_block(buffers.luma_top[c], buffers.luma_top[c + 1],
                      buffers.luma_bottom[c], buffers.luma_bottom[c + 1],
                      buffers.chroma_u[j], buffers.chroma_v[j], ccir601);
    pixels_top[c] = block[0];
    pixels_top[c + 1] = block[1];
    pixels_bottom[c] = block[2];
    pixels_bottom[c + 1] = block[3];
  }
}

void convert_row_pair_plain(const row_pair_buffers& buffers,
                            std::int32_t even_width,
                            int ccir601,
                            pixel* pixels_top,
                            pixel* pixels_bottom) {
  convert_blocks_plain(buffers, 0, even_width, ccir601, pixels_top,
                       pixels_bottom);
}

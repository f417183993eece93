#include <array>

#include "convert/convert_block.hpp"
#include "convert/row_pair.hpp"

void convert_row_pair_records(const row_pair_buffers& rows,
                              std::int32_t columns,
                              const conversion& how,
                              pixel* pixels_top,
                              pixel* pixels_bottom) {
  for (std::int32_t c = 0; c < columns; c += 2) {
    const std::int32_t j = c / 2;
    // An odd last column is a block of one column: its pixels stand in for
    // the missing ones, whose results are not kept.
    const std::int32_t right = c + 1 < columns ? c + 1 : c;
    const std::array<pixel, 4> block = convert_block(
        rows.luma_top[c], rows.luma_top[right], rows.luma_bottom[c],
        rows.luma_bottom[right], rows.chroma_u[j], rows.chroma_v[j], how);
    pixels_top[c] = block[0];
    pixels_bottom[c] = block[2];
    if (right != c) {
      pixels_top[right] = block[1];
      pixels_bottom[right] = block[3];
    }
  }
}

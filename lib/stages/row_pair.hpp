#ifndef PLANEJOIN_LIB_STAGES_ROW_PAIR_HPP
#define PLANEJOIN_LIB_STAGES_ROW_PAIR_HPP

#include <cstdint>

#include "lib/form/plane_format.hpp"
#include "lib/sinks/pixel.hpp"
#include "lib/stages/conversion.hpp"

namespace planejoin {

// The sample rows of one row pair. 4:2:0 chroma has one row of each plane
// for both luma rows; 4:2:2 and 4:4:4 chroma a row for each, the lower
// row's in the *_bottom fields. Samples are bytes for the conversions of
// 8-bit samples, and two bytes each, least significant first, for the deep
// ones.
struct row_pair_buffers {
  const std::uint8_t* luma_top;
  const std::uint8_t* luma_bottom;
  const std::uint8_t* chroma_u;
  const std::uint8_t* chroma_v;
  chroma_layout layout = chroma_layout::yuv420;
  const std::uint8_t* chroma_u_bottom = nullptr;  // 4:2:2 and 4:4:4 only
  const std::uint8_t* chroma_v_bottom = nullptr;
};

// The records path: one row pair into pixel records, one convert_block call
// per block, left to right. The reference every faster kernel is held to.
// Reads `columns` luma samples of each row and (columns + 1) / 2 of each
// chroma row (`columns` in 4:4:4), an odd last column taking the chroma of
// the block it begins; writes the first `columns` pixels of each row and
// nothing past them.
void convert_row_pair_records(const row_pair_buffers& rows,
                              std::int32_t columns,
                              const conversion& how,
                              pixel* pixels_top,
                              pixel* pixels_bottom);

// A vector kernel: one row pair straight into packed bytes, red, green, blue
// per pixel, the upper row into `top_out` and the lower into `bottom_out`
// (which may be the same place when both rows are the same), 3 * columns
// bytes each (6 * columns, each component most significant byte first, for
// output deeper than 8 bits) and nothing past them; it reads the rows as
// the records path does. Every kernel gives exactly the bytes of the
// records path's pixels.
using packed_row_pair_kernel = void (*)(const row_pair_buffers& rows,
                                        std::int32_t columns,
                                        const conversion& how,
                                        std::uint8_t* top_out,
                                        std::uint8_t* bottom_out);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_ROW_PAIR_HPP

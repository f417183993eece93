/*
 * Converts a pair of luma rows with their chroma into pixel records, choosing the route first by
 * which numbers the conversion holds and then by the chroma layout. Both deep kinds share one
 * template that reads two-byte samples and handles every layout a pixel at a time. Other
 * conversions read single bytes, in blocks of two by two pixels where the rows share chroma and
 * pixel by pixel where they do not. The row pointers do not tell the sample width, so it follows
 * from the conversion alone.
 */
#include <array>

#include "lib/stages/convert_block.hpp"
#include "lib/stages/row_pair.hpp"

namespace planejoin {

namespace {

// These two overloads let convert_deep_rows be written once: the type of the numbers selects the
// pixel function at compile time.
pixel convert(std::uint32_t y,
              std::uint32_t u,
              std::uint32_t v,
              const deep_numbers& k) {
  return convert_deep_pixel(y, u, v, k);
}

pixel convert(std::uint32_t y,
              std::uint32_t u,
              std::uint32_t v,
              const deep_byte_numbers& k) {
  return convert_deep_byte_pixel(y, u, v, k);
}

// A two-byte sample, least significant byte first.
std::uint32_t deep_sample(const std::uint8_t* row, std::int32_t i) {
  // Built from single bytes, so the result does not depend on the machine's byte order or the
  // row's alignment: bytes 0x34, 0x12 give 0x1234.
  return row[2 * i] | static_cast<std::uint32_t>(row[2 * i + 1]) << 8;
}

// The chroma index of column c.
std::int32_t chroma_index(chroma_layout layout, std::int32_t c) {
  // Where chroma is halved across, columns 2 and 3 share sample 1, and the last of five columns,
  // column 4, takes sample 2.
  return c >> shifts_of(layout).across;
}

template <class Numbers>
void convert_deep_rows(const row_pair_buffers& rows,
                       std::int32_t columns,
                       const Numbers& k,
                       pixel* pixels_top,
                       pixel* pixels_bottom) {
  // Layouts that halve the rows leave the *_bottom pointers null by default, so the lower row has
  // to use the upper pointers.
  const bool shared = halves_rows(rows.layout);
  const std::uint8_t* u_bottom = shared ? rows.chroma_u : rows.chroma_u_bottom;
  const std::uint8_t* v_bottom = shared ? rows.chroma_v : rows.chroma_v_bottom;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::int32_t j = chroma_index(rows.layout, c);
    pixels_top[c] =
        convert(deep_sample(rows.luma_top, c), deep_sample(rows.chroma_u, j),
                deep_sample(rows.chroma_v, j), k);
    pixels_bottom[c] =
        convert(deep_sample(rows.luma_bottom, c), deep_sample(u_bottom, j),
                deep_sample(v_bottom, j), k);
  }
}

// 4:2:2 and 4:4:4 rows of 8-bit samples, each pixel through convert_block
// with its own chroma: the block's other pixels stand in and are dropped.
void convert_unshared_rows(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const conversion& how,
                           pixel* pixels_top,
                           pixel* pixels_bottom) {
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::int32_t j = chroma_index(rows.layout, c);
    pixels_top[c] = convert_block(rows.luma_top[c], 0, 0, 0, rows.chroma_u[j],
                                  rows.chroma_v[j], how)[0];
    // The lower row's luma also goes in the first place, because only result 0 is kept.
    pixels_bottom[c] =
        convert_block(rows.luma_bottom[c], 0, 0, 0, rows.chroma_u_bottom[j],
                      rows.chroma_v_bottom[j], how)[0];
  }
}

}  // namespace

void convert_row_pair_records(const row_pair_buffers& rows,
                              std::int32_t columns,
                              const conversion& how,
                              pixel* pixels_top,
                              pixel* pixels_bottom) {
  if (const auto* deep = std::get_if<deep_numbers>(&how.numbers)) {
    convert_deep_rows(rows, columns, *deep, pixels_top, pixels_bottom);
    return;
  }
  if (const auto* deep = std::get_if<deep_byte_numbers>(&how.numbers)) {
    convert_deep_rows(rows, columns, *deep, pixels_top, pixels_bottom);
    return;
  }
  if (!halves_rows(rows.layout)) {
    convert_unshared_rows(rows, columns, how, pixels_top, pixels_bottom);
    return;
  }
  // For five columns the last turn has c = 4, j = 2 and right = 4, so no luma is read past the
  // row.
  for (std::int32_t c = 0; c < columns; c += 2) {
    const std::int32_t j = c / 2;
    // An odd last column is a block of one column: its pixels stand in for
    // the missing ones, whose results are not kept.
    const std::int32_t right = c + 1 < columns ? c + 1 : c;
    const std::array<pixel, 4> block = convert_block(
        rows.luma_top[c], rows.luma_top[right], rows.luma_bottom[c],
        rows.luma_bottom[right], rows.chroma_u[j], rows.chroma_v[j], how);
    // Results follow the order of the luma arguments: upper left, upper right, lower left, lower
    // right.
    pixels_top[c] = block[0];
    pixels_bottom[c] = block[2];
    if (right != c) {
      pixels_top[right] = block[1];
      pixels_bottom[right] = block[3];
    }
  }
}

}  // namespace planejoin

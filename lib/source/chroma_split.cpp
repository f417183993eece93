/*
 * Separates one unit of interleaved chroma into two back-to-back halves of the caller's buffer,
 * then lets the sample order decide which half is U.
 */
#include "lib/source/chroma_split.hpp"

#include <cstring>

namespace planejoin {

void split_chroma_unit(const image_geometry& image,
                       const std::uint8_t* pairs,
                       std::uint8_t* into,
                       const std::uint8_t*& u,
                       const std::uint8_t*& v) {
  const std::size_t bytes = image.chroma_unit_bytes;
  std::uint8_t* first = into;
  std::uint8_t* second = into + bytes;
  if (image.form.sample_bits > 8) {
    // With bytes = 4 there are two turns; the second copies pairs[4..5] and pairs[6..7], byte
    // order untouched.
    for (std::size_t i = 0; i < bytes / 2; ++i) {
      std::memcpy(first + 2 * i, pairs + 4 * i, 2);
      std::memcpy(second + 2 * i, pairs + 4 * i + 2, 2);
    }
  } else {
    for (std::size_t i = 0; i < bytes; ++i) {
      first[i] = pairs[2 * i];
      second[i] = pairs[2 * i + 1];
    }
  }
  // Only the pointers depend on the order: anything but interleaved_uv takes U from the second
  // half.
  const bool uv = image.form.order == chroma_order::interleaved_uv;
  u = uv ? first : second;
  v = uv ? second : first;
}

}  // namespace planejoin

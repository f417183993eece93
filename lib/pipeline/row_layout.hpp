#ifndef PLANEJOIN_LIB_PIPELINE_ROW_LAYOUT_HPP
#define PLANEJOIN_LIB_PIPELINE_ROW_LAYOUT_HPP

#include <cstddef>
#include <cstdint>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/row_format.hpp"
#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/hdr_stages.hpp"

namespace planejoin {

// How the rows of each form lie in the memory a pipeline keeps for them:
// the bytes of one row, or of one slot of the chroma ring, and where each
// plane of one begins. The padding lets the vector forms read and write
// whole vectors past the rows' ends.

// Inline, as they are asked for a few times a row.

// The samples of one chroma row.
inline std::size_t chroma_samples_of(const image_geometry& image) {
  return image.form.sample_bits > 8 ? image.chroma_row_bytes / 2
                                    : image.chroma_row_bytes;
}

// The bytes one row (or ring slot) of `format` takes for `image`.
std::size_t row_bytes_of(row_format format, const image_geometry& image);

// The lengths, in their own units, of one row of terms, of one plane of a
// kept_samples slot and of one plane of a mixed_chroma row.
inline std::size_t term_length(const image_geometry& image) {
  return static_cast<std::size_t>(image.columns) + term_row_padding;
}
inline std::size_t sample_slot_length(const image_geometry& image) {
  return chroma_samples_of(image) + mixed_row_padding;
}
inline std::size_t mixed_length(const image_geometry& image) {
  return 1 + chroma_samples_of(image) + mixed_row_padding;
}

// kept_samples: plane 0 (U) or 1 (V) of a slot.
inline const std::uint8_t* kept_plane(const void* slot,
                                      int plane,
                                      const image_geometry& image) {
  return static_cast<const std::uint8_t*>(slot) +
         static_cast<std::size_t>(plane) * sample_slot_length(image);
}
inline std::uint8_t* kept_plane(void* slot,
                                int plane,
                                const image_geometry& image) {
  return static_cast<std::uint8_t*>(slot) +
         static_cast<std::size_t>(plane) * sample_slot_length(image);
}

// chroma_terms: the three rows of terms of a slot.
inline term_row terms_of(void* slot, const image_geometry& image) {
  auto* first = static_cast<std::int32_t*>(slot);
  const std::size_t length = term_length(image);
  return {first, first + length, first + 2 * length};
}
inline const_term_row terms_of(const void* slot, const image_geometry& image) {
  const auto* first = static_cast<const std::int32_t*>(slot);
  const std::size_t length = term_length(image);
  return {first, first + length, first + 2 * length};
}

// mixed_chroma: plane 0 (U) or 1 (V) of a row, after its one sample of
// room before.
inline std::int16_t* mixed_plane(void* row,
                                 int plane,
                                 const image_geometry& image) {
  return static_cast<std::int16_t*>(row) + 1 +
         static_cast<std::size_t>(plane) * mixed_length(image);
}
inline const std::int16_t* mixed_plane(const void* row,
                                       int plane,
                                       const image_geometry& image) {
  return static_cast<const std::int16_t*>(row) + 1 +
         static_cast<std::size_t>(plane) * mixed_length(image);
}

// hdr_signal and hdr_light: the three planes of a row.
hdr_rows hdr_planes(void* row, const image_geometry& image);
const_hdr_rows hdr_planes(const void* row, const image_geometry& image);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_ROW_LAYOUT_HPP

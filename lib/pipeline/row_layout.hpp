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

// The samples of one chroma row.
std::size_t chroma_samples_of(const image_geometry& image);

// The bytes one row (or ring slot) of `format` takes for `image`.
std::size_t row_bytes_of(row_format format, const image_geometry& image);

// kept_samples: plane 0 (U) or 1 (V) of a slot.
const std::uint8_t* kept_plane(const void* slot,
                               int plane,
                               const image_geometry& image);
std::uint8_t* kept_plane(void* slot, int plane, const image_geometry& image);

// chroma_terms: the three rows of terms of a slot.
term_row terms_of(void* slot, const image_geometry& image);
const_term_row terms_of(const void* slot, const image_geometry& image);

// mixed_chroma: plane 0 (U) or 1 (V) of a row, after its one sample of
// room before.
std::int16_t* mixed_plane(void* row, int plane, const image_geometry& image);
const std::int16_t* mixed_plane(const void* row,
                                int plane,
                                const image_geometry& image);

// hdr_signal and hdr_light: the three planes of a row.
hdr_rows hdr_planes(void* row, const image_geometry& image);
const_hdr_rows hdr_planes(const void* row, const image_geometry& image);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_ROW_LAYOUT_HPP

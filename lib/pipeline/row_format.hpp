#ifndef PLANEJOIN_LIB_PIPELINE_ROW_FORMAT_HPP
#define PLANEJOIN_LIB_PIPELINE_ROW_FORMAT_HPP

#include <cstdint>

namespace planejoin {

// The forms a row takes on its way from the planes to the image: what a
// stage takes and what it gives are each one of these, and a pipeline
// joins stages whose forms meet.
enum class row_format : std::uint8_t {
  // A row pair of the planes' samples as they are read: two luma rows and
  // the chroma rows they take (row_pair_buffers).
  plane_rows,
  // One chroma row's U and V samples as they are read.
  chroma_samples,
  // A copy of a chroma row's U and V (8-bit), each padded for whole
  // vectors, in a ring of the rows an image row may take from.
  kept_samples,
  // A chroma row's three terms of the deep conversion (red, green, blue in
  // 2^-K levels, 32 bits each) for every pixel across the image, in a ring.
  chroma_terms,
  // An image row's U and V mixed down from the chroma rows around it, in
  // quarters less the centre (16 bits each), each padded.
  mixed_chroma,
  // An HDR signal's R'G'B', limited to 0..1, as three planes of floats or
  // doubles (hdr_stages.hpp), each padded.
  hdr_signal,
  // Its display light in BT.709's primaries, in cd/m² (0..white), alike.
  hdr_light,
  // One pixel record (r, g, b at the image's depth) a pixel, which the PPM
  // output packs.
  pixel_records,
  // The image's own bytes: R, G, B, one byte a component, or two (most
  // significant first) deeper than 8 bits.
  packed,
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_PIPELINE_ROW_FORMAT_HPP

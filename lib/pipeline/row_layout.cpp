/*
 * Works out how many bytes a pipeline keeps for a row of each form, and where the three planes of
 * an HDR row begin. Both rest on the same plane size, so the offsets given out stay inside the
 * three planes counted.
 */
#include "lib/pipeline/row_layout.hpp"

#include "lib/sinks/pixel.hpp"

namespace planejoin {

namespace {

// One plane of an HDR row, in bytes: its floats or doubles and their
// padding.
std::size_t hdr_plane_bytes(const image_geometry& image) {
  // The element size hangs on the output depth, so the stage that writes a row and the one that
  // reads it must pass the same image, or their planes won't line up.
  const std::size_t element =
      hdr_rows_wide(image.form.output_bits) ? sizeof(double) : sizeof(float);
  return (static_cast<std::size_t>(image.columns) + hdr_row_padding) * element;
}

}  // namespace

std::size_t row_bytes_of(row_format format, const image_geometry& image) {
  switch (format) {
    case row_format::plane_rows:
    case row_format::chroma_samples:
      return 0;  // the source's own
    case row_format::kept_samples:
      // No element size here: these samples are 8-bit, so the slot length is already in bytes.
      return 2 * sample_slot_length(image);
    case row_format::chroma_terms:
      return 3 * term_length(image) * sizeof(std::int32_t);
    case row_format::mixed_chroma:
      return 2 * mixed_length(image) * sizeof(std::int16_t);
    case row_format::hdr_signal:
    case row_format::hdr_light:
      return 3 * hdr_plane_bytes(image);
    case row_format::pixel_records:
      return static_cast<std::size_t>(image.columns) * sizeof(pixel);
    case row_format::packed:
      return image.output_row_bytes;
  }
  return 0;
}

hdr_rows hdr_planes(void* row, const image_geometry& image) {
  auto* first = static_cast<std::uint8_t*>(row);
  const std::size_t plane = hdr_plane_bytes(image);
  return {first, first + plane, first + 2 * plane};
}

const_hdr_rows hdr_planes(const void* row, const image_geometry& image) {
  const auto* first = static_cast<const std::uint8_t*>(row);
  const std::size_t plane = hdr_plane_bytes(image);
  return {first, first + plane, first + 2 * plane};
}

}  // namespace planejoin

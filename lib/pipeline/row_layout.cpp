#include "lib/pipeline/row_layout.hpp"

#include "lib/sinks/pixel.hpp"

namespace planejoin {

namespace {

std::size_t term_length(const image_geometry& image) {
  return static_cast<std::size_t>(image.columns) + term_row_padding;
}

std::size_t sample_slot_length(const image_geometry& image) {
  return chroma_samples_of(image) + mixed_row_padding;
}

std::size_t mixed_length(const image_geometry& image) {
  return 1 + chroma_samples_of(image) + mixed_row_padding;
}

// One plane of an HDR row, in bytes: its floats or doubles and their
// padding.
std::size_t hdr_plane_bytes(const image_geometry& image) {
  const std::size_t element =
      hdr_rows_wide(image.form.output_bits) ? sizeof(double) : sizeof(float);
  return (static_cast<std::size_t>(image.columns) + hdr_row_padding) * element;
}

}  // namespace

std::size_t chroma_samples_of(const image_geometry& image) {
  return image.chroma_row_bytes /
         static_cast<std::size_t>(sample_bytes(image.form.sample_bits));
}

std::size_t row_bytes_of(row_format format, const image_geometry& image) {
  switch (format) {
    case row_format::plane_rows:
    case row_format::chroma_samples:
      return 0;  // the source's own
    case row_format::kept_samples:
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

const std::uint8_t* kept_plane(const void* slot,
                               int plane,
                               const image_geometry& image) {
  return static_cast<const std::uint8_t*>(slot) +
         static_cast<std::size_t>(plane) * sample_slot_length(image);
}

std::uint8_t* kept_plane(void* slot, int plane, const image_geometry& image) {
  return static_cast<std::uint8_t*>(slot) +
         static_cast<std::size_t>(plane) * sample_slot_length(image);
}

term_row terms_of(void* slot, const image_geometry& image) {
  auto* first = static_cast<std::int32_t*>(slot);
  const std::size_t length = term_length(image);
  return {first, first + length, first + 2 * length};
}

const_term_row terms_of(const void* slot, const image_geometry& image) {
  const auto* first = static_cast<const std::int32_t*>(slot);
  const std::size_t length = term_length(image);
  return {first, first + length, first + 2 * length};
}

std::int16_t* mixed_plane(void* row, int plane, const image_geometry& image) {
  return static_cast<std::int16_t*>(row) + 1 +
         static_cast<std::size_t>(plane) * mixed_length(image);
}

const std::int16_t* mixed_plane(const void* row,
                                int plane,
                                const image_geometry& image) {
  return static_cast<const std::int16_t*>(row) + 1 +
         static_cast<std::size_t>(plane) * mixed_length(image);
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

#include "lib/pipeline/row_layout.hpp"

#include "lib/sinks/pixel.hpp"

namespace planejoin {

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
    case row_format::pixel_records:
      return static_cast<std::size_t>(image.columns) * sizeof(pixel);
    case row_format::packed:
      return image.output_row_bytes;
  }
  return 0;
}

}  // namespace planejoin

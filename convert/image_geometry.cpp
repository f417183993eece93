#include "convert/image_geometry.hpp"

#include "imagelib/run_end.hpp"

namespace {

// A byte count the image needs, in size_t; one that does not fit (on a
// 32-bit system) is memory the run cannot have.
std::size_t bytes_of(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) {
    pm_fatal("out of memory (asked for %llu bytes)",
             static_cast<unsigned long long>(bytes));
  }
  return static_cast<std::size_t>(bytes);
}

}  // namespace

image_geometry geometry_of(std::int32_t width,
                           std::int32_t height,
                           plane_layout layout,
                           const image_form& form) {
  const bool keep = layout == plane_layout::keep;
  const bool half_columns = halves_columns(form.chroma);
  const bool half_rows = halves_rows(form.chroma);
  image_geometry g{};
  g.columns = keep || !half_columns ? width : width & ~1;
  g.rows = keep || !half_rows ? height : height & ~1;
  g.form = form;
  const auto columns = static_cast<std::uint64_t>(g.columns);
  const auto rows = static_cast<std::uint64_t>(g.rows);
  const std::uint64_t sample = form.sample_bits > 8 ? 2 : 1;
  const std::uint64_t component = form.output_bits > 8 ? 2 : 1;
  g.pairs = (rows + 1) / 2;
  g.single_last_row = rows % 2 != 0;
  g.luma_row_bytes = bytes_of(sample * columns);
  g.chroma_row_bytes =
      bytes_of(sample * (half_columns ? (columns + 1) / 2 : columns));
  g.chroma_unit_bytes =
      bytes_of((half_rows ? 1 : 2) * std::uint64_t{g.chroma_row_bytes});
  g.luma_bytes = sample * columns * rows;
  g.chroma_bytes = g.chroma_row_bytes * (half_rows ? g.pairs : rows);
  g.output_row_bytes = bytes_of(3 * component * columns);
  g.image_bytes = 3 * component * columns * rows;
  // Two luma rows and two image rows are handed out at once.
  bytes_of(2 * std::uint64_t{g.output_row_bytes});
  return g;
}

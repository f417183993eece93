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
                           plane_layout layout) {
  const bool keep = layout == plane_layout::keep;
  image_geometry g{};
  g.columns = keep ? width : width & ~1;
  g.rows = keep ? height : height & ~1;
  const auto columns = static_cast<std::uint64_t>(g.columns);
  const auto rows = static_cast<std::uint64_t>(g.rows);
  g.pairs = (rows + 1) / 2;
  g.single_last_row = rows % 2 != 0;
  g.luma_row_bytes = bytes_of(columns);
  g.chroma_row_bytes = bytes_of((columns + 1) / 2);
  g.luma_bytes = columns * rows;
  g.chroma_bytes = g.chroma_row_bytes * g.pairs;
  g.output_row_bytes = bytes_of(3 * columns);
  g.image_bytes = 3 * columns * rows;
  // Two luma rows and two image rows are handed out at once.
  bytes_of(2 * std::uint64_t{g.output_row_bytes});
  return g;
}

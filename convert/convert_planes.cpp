#include "convert/convert_planes.hpp"

#include <algorithm>
#include <cstdint>

#include "imagelib/imagelib.hpp"

namespace {

// The largest piece of image the path puts into the sink at once: a whole
// row pair for a kernel, a packed piece of a row for the records path.
std::size_t largest_piece(const image_geometry& image,
                          const conversion_path& path) {
  if (path.kernel != nullptr) {
    return 2 * image.output_row_bytes;
  }
  return 3 * std::min(static_cast<std::size_t>(image.columns),
                      ppm_row_piece_pixels);
}

// All the storage of the conversion, checked against the memory the system
// reports before any of it is asked for: rows too wide for this machine end
// the run with "out of memory" instead of getting the process killed as
// they fill.
const image_geometry& reserved(const image_geometry& image,
                               const conversion_path& path) {
  std::uint64_t need =
      plane_reader::storage(2 * image.luma_row_bytes, image.pairs,
                            luma_read_block) +
      2 * plane_reader::storage(image.chroma_row_bytes, image.pairs,
                                chroma_read_block) +
      ppm_sink::storage(largest_piece(image, path), image.image_bytes);
  if (path.kernel == nullptr && image.pairs > 0) {
    need += 2 * sizeof(pixel) * static_cast<std::uint64_t>(image.columns);
  }
  pm_check_available(need);
  return image;
}

}  // namespace

void conversion_workspace::row_release::operator()(pixel* row) const {
  pm_releaserow(row);
}

conversion_workspace::conversion_workspace(const image_geometry& image,
                                           const conversion_path& path,
                                           std::FILE* out)
    : image_(reserved(image, path)),
      path_(path),
      write_pair_(path.kernel != nullptr ? write_packed : write_records),
      // Luma in row pairs, chroma in rows; samples never read come out
      // black: luma 0, neutral chroma.
      y_(2 * image.luma_row_bytes,
         image.pairs,
         image.luma_bytes,
         0,
         luma_read_block),
      u_(image.chroma_row_bytes,
         image.pairs,
         image.chroma_bytes,
         128,
         chroma_read_block),
      v_(image.chroma_row_bytes,
         image.pairs,
         image.chroma_bytes,
         128,
         chroma_read_block),
      sink_(out, largest_piece(image, path), image.image_bytes) {
  // An image of no rows, and the kernels, need no rows of pixel records.
  if (path.kernel == nullptr && image.pairs > 0) {
    pixels_top_.reset(
        static_cast<pixel*>(pm_allocrow(image.columns, sizeof(pixel))));
    pixels_bottom_.reset(
        static_cast<pixel*>(pm_allocrow(image.columns, sizeof(pixel))));
  }
}

void conversion_workspace::write_records(conversion_workspace& w,
                                         const row_pair_buffers& rows,
                                         int row_count,
                                         const conversion& how) {
  convert_row_pair_records(rows, w.image_.columns, how, w.pixels_top_.get(),
                           w.pixels_bottom_.get());
  ppm_writeppmrow(w.sink_, w.pixels_top_.get(), w.image_.columns);
  if (row_count == 2) {
    ppm_writeppmrow(w.sink_, w.pixels_bottom_.get(), w.image_.columns);
  }
}

void conversion_workspace::write_packed(conversion_workspace& w,
                                        const row_pair_buffers& rows,
                                        int row_count,
                                        const conversion& how) {
  const std::size_t row_bytes = w.image_.output_row_bytes;
  std::uint8_t* room = w.sink_.room(2 * row_bytes);
  // A pair of one row converts it as both rows, into the same room.
  w.path_.kernel(rows, w.image_.columns, how, room,
                 row_count == 2 ? room + row_bytes : room);
  w.sink_.put(row_count * row_bytes);
}

plane_read_report convert_planes(conversion_workspace& workspace,
                                 std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 const conversion& how) {
  conversion_workspace& w = workspace;
  for (std::uint64_t pair = 0; pair < w.image_.pairs; ++pair) {
    const int row_count =
        pair + 1 == w.image_.pairs && w.image_.single_last_row ? 1 : 2;
    const std::uint8_t* luma = w.y_.next(y_plane);
    const row_pair_buffers rows{
        luma, row_count == 2 ? luma + w.image_.luma_row_bytes : luma,
        w.u_.next(u_plane), w.v_.next(v_plane)};
    w.write_pair_(w, rows, row_count, how);
  }
  return {w.y_.shortfall(), w.u_.shortfall(), w.v_.shortfall()};
}

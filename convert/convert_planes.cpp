#include "convert/convert_planes.hpp"

#include <cstdint>

#include "convert/kernel_choice.hpp"
#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

constexpr int maxval = 255;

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

conversion_workspace::sizes conversion_workspace::sizes_for(
    std::int32_t width,
    std::int32_t height,
    packed_row_pair_kernel kernel) {
  sizes s;
  const auto even_width = static_cast<std::uint64_t>(width & ~1);
  s.even_width = width & ~1;
  s.pairs = static_cast<std::uint64_t>((height & ~1) / 2);
  s.luma_unit = bytes_of(2 * even_width);
  s.chroma_unit = static_cast<std::size_t>(width / 2);
  s.row_bytes = bytes_of(3 * even_width);
  // All the storage of the conversion, checked against the memory the
  // system has before any of it is asked for: rows too wide for this
  // machine end the run with "out of memory" instead of getting the process
  // killed as they fill.
  std::uint64_t need =
      plane_reader::storage(s.luma_unit, s.pairs, luma_read_block) +
      2 * plane_reader::storage(s.chroma_unit, s.pairs, chroma_read_block);
  if (kernel != nullptr) {
    need += ppm_direct_output::storage(bytes_of(2 * std::uint64_t{s.row_bytes}),
                                       2 * s.pairs * s.row_bytes);
  } else if (s.pairs > 0) {
    need += 2 * sizeof(pixel) * static_cast<std::uint64_t>(width);
  }
  pm_reserve(need);
  return s;
}

void conversion_workspace::row_release::operator()(pixel* row) const {
  pm_releaserow(row);
}

conversion_workspace::conversion_workspace(std::int32_t width,
                                           std::int32_t height,
                                           std::FILE* out)
    : conversion_workspace(width, height, out, fastest_packed_kernel()) {}

conversion_workspace::conversion_workspace(std::int32_t width,
                                           std::int32_t height,
                                           std::FILE* out,
                                           packed_row_pair_kernel kernel)
    : sizes_(sizes_for(width, height, kernel)),
      out_(out),
      kernel_(kernel),
      // Luma in row pairs, chroma in rows; samples never read come out
      // black: luma 0, neutral chroma.
      y_(sizes_.luma_unit, sizes_.pairs, 0, luma_read_block),
      u_(sizes_.chroma_unit, sizes_.pairs, 128, chroma_read_block),
      v_(sizes_.chroma_unit, sizes_.pairs, 128, chroma_read_block) {
  if (kernel_ != nullptr) {
    direct_.emplace(out_, 2 * sizes_.row_bytes,
                    2 * sizes_.pairs * sizes_.row_bytes);
  } else if (sizes_.pairs > 0) {
    // An image of no rows needs no rows of pixel records either.
    pixels_top_.reset(static_cast<pixel*>(pm_allocrow(width, sizeof(pixel))));
    pixels_bottom_.reset(
        static_cast<pixel*>(pm_allocrow(width, sizeof(pixel))));
  }
}

plane_read_report convert_planes(conversion_workspace& workspace,
                                 std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 int ccir601) {
  conversion_workspace& w = workspace;
  const std::int32_t even_width = w.sizes_.even_width;
  const std::size_t row_bytes = w.sizes_.row_bytes;
  for (std::uint64_t pair = 0; pair < w.sizes_.pairs; ++pair) {
    const std::uint8_t* luma = w.y_.next(y_plane);
    const std::uint8_t* chroma_u = w.u_.next(u_plane);
    const std::uint8_t* chroma_v = w.v_.next(v_plane);
    const row_pair_buffers rows{luma, luma + even_width, chroma_u, chroma_v};
    if (w.kernel_ != nullptr) {
      std::uint8_t* room = w.direct_->room(2 * row_bytes);
      w.kernel_(rows, even_width, ccir601, room, room + row_bytes);
      w.direct_->put(2 * row_bytes);
    } else {
      convert_row_pair_plain(rows, even_width, ccir601, w.pixels_top_.get(),
                             w.pixels_bottom_.get());
      ppm_writeppmrow(w.out_, w.pixels_top_.get(), even_width, maxval, 0);
      ppm_writeppmrow(w.out_, w.pixels_bottom_.get(), even_width, maxval, 0);
    }
  }
  if (w.direct_) {
    w.direct_->finish();
  }
  return {w.y_.shortfall(), w.u_.shortfall(), w.v_.shortfall()};
}

plane_read_report convert_planes(std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 std::int32_t width,
                                 std::int32_t height,
                                 int ccir601,
                                 std::FILE* out) {
  conversion_workspace workspace(width, height, out);
  return convert_planes(workspace, y_plane, u_plane, v_plane, ccir601);
}

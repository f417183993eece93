#include "convert/convert_planes.hpp"

#include <cstring>
#include <memory>

#include "imagelib/imagelib.hpp"

namespace {

constexpr int maxval = 255;

struct row_release {
  void operator()(void* row) const { pm_releaserow(row); }
};
// The rows live for one conversion, so repeated conversions in one process
// (tests, fuzzing) do not pile them up.
template <typename T>
using row_holder = std::unique_ptr<T[], row_release>;

row_holder<pixel> allocate_pixel_row(std::int32_t width) {
  return row_holder<pixel>(
      static_cast<pixel*>(pm_allocrow(width, sizeof(pixel))));
}

row_holder<std::uint8_t> allocate_sample_row(std::int32_t width,
                                             std::uint8_t fill) {
  auto* row = static_cast<std::uint8_t*>(pm_allocrow(width, 1));
  // Samples that no read ever fills come out black: luma 0, neutral chroma.
  std::memset(row, fill, static_cast<std::size_t>(width));
  return row_holder<std::uint8_t>(row);
}

}  // namespace

plane_read_report convert_planes(std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 std::int32_t width,
                                 std::int32_t height,
                                 int ccir601,
                                 std::FILE* out) {
  const std::int32_t even_width = width & ~1;
  const std::int32_t even_height = height & ~1;
  const std::int32_t chroma_width = width / 2;

  // Six rows for the whole image, each sized for the full width.
  const row_holder<pixel> pixels_top = allocate_pixel_row(width);
  const row_holder<pixel> pixels_bottom = allocate_pixel_row(width);
  const row_holder<std::uint8_t> luma_top = allocate_sample_row(width, 0);
  const row_holder<std::uint8_t> luma_bottom = allocate_sample_row(width, 0);
  const row_holder<std::uint8_t> chroma_u = allocate_sample_row(width, 128);
  const row_holder<std::uint8_t> chroma_v = allocate_sample_row(width, 128);
  const row_pair_buffers buffers{luma_top.get(), luma_bottom.get(),
                                 chroma_u.get(), chroma_v.get()};

  const auto luma_length = static_cast<std::size_t>(even_width);
  const auto chroma_length = static_cast<std::size_t>(chroma_width);
  const row_pair_kernel convert_row_pair = fastest_row_pair_kernel();
  plane_read_report report;
  for (std::int32_t row = 0; row < even_height; row += 2) {
    read_plane_row(y_plane, buffers.luma_top, luma_length, report.y);
    read_plane_row(y_plane, buffers.luma_bottom, luma_length, report.y);
    read_plane_row(u_plane, buffers.chroma_u, chroma_length, report.u);
    read_plane_row(v_plane, buffers.chroma_v, chroma_length, report.v);
    convert_row_pair(buffers, even_width, ccir601, pixels_top.get(),
                     pixels_bottom.get());
    ppm_writeppmrow(out, pixels_top.get(), even_width, maxval, 0);
    ppm_writeppmrow(out, pixels_bottom.get(), even_width, maxval, 0);
  }
  return report;
}

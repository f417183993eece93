#ifndef PLANEJOIN_CONVERT_CONVERT_PLANES_HPP
#define PLANEJOIN_CONVERT_CONVERT_PLANES_HPP

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "convert/plane_reader.hpp"
#include "convert/row_pair.hpp"
#include "imagelib/direct_output.hpp"
#include "imagelib/pixel.hpp"

// What each plane file failed to deliver during a run.
struct plane_read_report {
  plane_shortfall y;
  plane_shortfall u;
  plane_shortfall v;
};

// Planes are read in blocks of about 64 KiB of luma and a quarter of that
// of each chroma plane (the same row pairs): larger blocks gained nothing
// measurable, and these keep a tall image's memory within a few dozen KiB
// of a short one's.
inline constexpr std::size_t luma_read_block = std::size_t{64} * 1024;
inline constexpr std::size_t chroma_read_block = luma_read_block / 4;

// Everything one conversion holds in memory, obtained at once before any of
// the image is written, so a run that cannot have it writes nothing: the
// three plane readers and, on the fast path, the direct output, or on the
// plain path the two rows of pixel records.
class conversion_workspace {
 public:
  // On the fastest path this processor has.
  conversion_workspace(std::int32_t width, std::int32_t height, std::FILE* out);
  // `kernel` chooses the path: a packed kernel, or null for the plain path
  // of convert_block, pixel records and ppm_writeppmrow.
  conversion_workspace(std::int32_t width,
                       std::int32_t height,
                       std::FILE* out,
                       packed_row_pair_kernel kernel);

 private:
  struct row_release {
    void operator()(pixel* row) const;
  };
  friend plane_read_report convert_planes(conversion_workspace&,
                                          std::FILE*,
                                          std::FILE*,
                                          std::FILE*,
                                          int);

  // What the image takes, worked out (and checked against the memory the
  // system has) before anything is asked for.
  struct sizes {
    std::int32_t even_width;
    std::uint64_t pairs;      // row pairs in the image
    std::size_t luma_unit;    // bytes of luma per row pair
    std::size_t chroma_unit;  // bytes of each chroma plane per row pair
    std::size_t row_bytes;    // bytes of one output row
  };
  static sizes sizes_for(std::int32_t width,
                         std::int32_t height,
                         packed_row_pair_kernel kernel);

  sizes sizes_;
  std::FILE* out_;
  packed_row_pair_kernel kernel_;
  plane_reader y_;
  plane_reader u_;
  plane_reader v_;
  std::optional<ppm_direct_output> direct_;
  std::unique_ptr<pixel, row_release> pixels_top_;
  std::unique_ptr<pixel, row_release> pixels_bottom_;
};

// Reads the planes two image rows at a time and writes every one of the
// even_height rows of even_width pixels to the workspace's output (the
// header is already there). Short or unreadable planes do not shorten the
// image: their last samples repeat (black before the first), and the report
// says what was missing. Everything converted has reached the output stream
// when it returns.
plane_read_report convert_planes(conversion_workspace& workspace,
                                 std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 int ccir601);

// The same with a workspace of its own, on the fastest path.
plane_read_report convert_planes(std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 std::int32_t width,
                                 std::int32_t height,
                                 int ccir601,
                                 std::FILE* out);

#endif  // PLANEJOIN_CONVERT_CONVERT_PLANES_HPP

#ifndef PLANEJOIN_LIB_FORM_IMAGE_GEOMETRY_HPP
#define PLANEJOIN_LIB_FORM_IMAGE_GEOMETRY_HPP

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/form/chroma_siting.hpp"
#include "lib/form/plane_format.hpp"
#include "planejoin/error.hpp"

namespace planejoin {

// How the planes of an odd width or height are laid out.
enum class plane_layout {
  // The even size where the chroma is subsampled: luma rows of W & ~1
  // samples, chroma rows of W / 2, an odd last row not read; the image is
  // (W & ~1) x (H & ~1) in 4:2:0, (W & ~1) x H in 4:2:2 and W x H in 4:4:4.
  crop,
  // As common tools write them: luma rows of W samples, H of them, chroma
  // rounded up to ceil(W/2) x ceil(H/2); the image is W x H, its last
  // column and row taking the chroma of the block they begin.
  keep,
};

// The form of the planes and of the image, beside their size.
struct image_form {
  chroma_layout chroma = chroma_layout::yuv420;
  std::int32_t sample_bits = 8;  // 8 to 16; above 8, two bytes a sample
  std::int32_t output_bits = 8;  // 8 to 16; above 8, two bytes a component
  chroma_order order = chroma_order::planar;
  bool high_bits = false;  // two-byte samples with the value in the high bits
  // How each pixel takes its subsampled chroma, and where it was sampled.
  chroma_filter filter = chroma_filter::nearest;
  chroma_siting siting = chroma_siting::left;
  // The samples are an HDR signal and the image an SDR picture of it
  // (lib/stages/hdr_stages.hpp), `output_bits` deep.
  bool sdr_picture = false;
};

// The sizes of one image and of its planes, worked out once from the width,
// height, layout and form given: the header carries `columns` by `rows`,
// the row-pair loop reads and writes by the same figures, and the plane
// files are checked against them.
struct image_geometry {
  std::int32_t columns;  // of the image written
  std::int32_t rows;     // of the image written
  std::uint64_t pairs;   // row pairs read and written
  bool single_last_row;  // the last pair holds one row (odd H)
  image_form form;
  std::size_t luma_row_bytes;     // one luma row of the plane file
  std::size_t chroma_row_bytes;   // one row of each chroma plane
  std::size_t chroma_unit_bytes;  // the chroma rows of one row pair
  std::uint64_t luma_bytes;       // what the image takes of the luma file
  std::uint64_t chroma_bytes;     // what it takes of each chroma file
  std::size_t output_row_bytes;   // one image row: 3 components a pixel
  std::uint64_t image_bytes;      // every image row
};

// The geometry of a W x H image (both at least 1), every product of sizes,
// depths and components checked; nothing where a byte count does not fit
// 64 bits, or a row pair this machine's size_t.
std::optional<image_geometry> measure_image(std::int32_t width,
                                            std::int32_t height,
                                            plane_layout layout,
                                            const image_form& form);

// The bytes of one frame of the planes, luma and both chroma planes (or
// the one of twice the samples); nothing where they do not fit 64 bits.
std::optional<std::uint64_t> frame_bytes_of(const image_geometry& image);

// The same, for a run: a size that does not fit fails with "out of memory
// (a 1431677609x2147450883 image of 16-bit components from 16-bit samples
// takes more than 2^64 bytes)" before anything is asked for.
result<image_geometry> geometry_of(std::int32_t width,
                                   std::int32_t height,
                                   plane_layout layout = plane_layout::crop,
                                   const image_form& form = {});

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_FORM_IMAGE_GEOMETRY_HPP

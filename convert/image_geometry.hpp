#ifndef PLANEJOIN_CONVERT_IMAGE_GEOMETRY_HPP
#define PLANEJOIN_CONVERT_IMAGE_GEOMETRY_HPP

#include <cstddef>
#include <cstdint>

// The sizes of one image and of its planes, worked out once from the width
// and height given: the header carries `columns` by `rows`, and the
// row-pair loop reads and writes by the same figures.
//
// The planes are laid out for the even width: a luma row is W & ~1 bytes, a
// chroma row W / 2, and an odd last row is not read. The image written is
// (W & ~1) by (H & ~1).
struct image_geometry {
  std::int32_t columns;          // of the image written: W & ~1
  std::int32_t rows;             // of the image written: H & ~1
  std::uint64_t pairs;           // row pairs read and written
  std::size_t luma_row_bytes;    // one luma row of the plane file
  std::size_t chroma_row_bytes;  // one row of each chroma plane
  std::size_t output_row_bytes;  // one image row: 3 bytes a pixel
  std::uint64_t image_bytes;     // every image row
};

// The geometry of a W x H image (both at least 1). Sizes that do not fit
// this machine's size_t end the run with "out of memory".
image_geometry geometry_of(std::int32_t width, std::int32_t height);

#endif  // PLANEJOIN_CONVERT_IMAGE_GEOMETRY_HPP

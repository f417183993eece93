#ifndef PLANEJOIN_LIB_SOURCE_CHROMA_SPLIT_HPP
#define PLANEJOIN_LIB_SOURCE_CHROMA_SPLIT_HPP

#include <cstddef>
#include <cstdint>

#include "lib/form/image_geometry.hpp"

namespace planejoin {

// Where the chroma comes as one plane of U and V samples in turn (nv12,
// p010le and the like), the first chroma reader reads that plane in units
// of twice the bytes and the second reads nothing; the split then gives the
// U and V samples of a unit apart, as planar chroma comes.

inline bool chroma_interleaved(const image_geometry& image) {
  return image.form.order != chroma_order::planar;
}

// Bytes a unit of chroma reader 0 (U) or 1 (V) reads, its whole plane's
// bytes and its count of units.
inline std::size_t chroma_reader_unit(const image_geometry& image, int reader) {
  if (!chroma_interleaved(image)) {
    return image.chroma_unit_bytes;
  }
  return reader == 0 ? 2 * image.chroma_unit_bytes : 0;
}
inline std::uint64_t chroma_reader_extent(const image_geometry& image,
                                          int reader) {
  if (!chroma_interleaved(image)) {
    return image.chroma_bytes;
  }
  return reader == 0 ? 2 * image.chroma_bytes : 0;
}
inline std::uint64_t chroma_reader_units(const image_geometry& image,
                                         int reader) {
  return chroma_reader_unit(image, reader) > 0 ? image.pairs : 0;
}

// One unit of samples in turn into its U samples and then its V samples in
// `into` (2 * image.chroma_unit_bytes); `u` and `v` point at them.
void split_chroma_unit(const image_geometry& image,
                       const std::uint8_t* pairs,
                       std::uint8_t* into,
                       const std::uint8_t*& u,
                       const std::uint8_t*& v);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SOURCE_CHROMA_SPLIT_HPP

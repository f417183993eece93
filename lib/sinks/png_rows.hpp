#ifndef PLANEJOIN_LIB_SINKS_PNG_ROWS_HPP
#define PLANEJOIN_LIB_SINKS_PNG_ROWS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/sinks/ppm_sink.hpp"

namespace planejoin {

// Numbers as PNG's chunks hold them: most significant byte first.
inline void put_png_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
inline void put_png_u32(std::uint8_t* at, std::uint32_t value) {
  put_png_u16(at, value >> 16);
  put_png_u16(at + 2, value);
}

// The colour chunks a PNG carries before its rows, after IHDR and sBIT, in
// this order: sRGB (an SDR picture made of HDR planes), or cICP (its
// primaries, transfer, matrix 0 and full range) with mDCV and cLLI where
// known (an HDR still), each chunk's data as it stands in the file.
struct png_tags {
  bool srgb = false;
  std::optional<std::array<std::uint8_t, 4>> cicp;
  std::optional<std::array<std::uint8_t, 24>> mdcv;
  std::optional<std::array<std::uint8_t, 8>> clli;
};

// Each tag's chunk type and data, in the order above.
struct png_chunk {
  const char* type;
  const std::uint8_t* data;
  std::size_t length;
};
struct png_tag_chunks {
  png_chunk chunks[3];
  int count = 0;
};
png_tag_chunks chunks_of(const png_tags& tags);

// What every PNG writer shares: the image's size, refused where a PNG
// cannot hold it, and its samples' own bits; the rows handed over in the
// raw PPM order of the same maxval (red, green, blue; two bytes a sample
// most significant first), in pieces of any length, put together into
// whole rows; and the rows counted against the height.
class png_rows : public image_encoder {
 public:
  status take(const std::uint8_t* bytes, std::size_t count) final;

  // After the last row: the image must be whole, and its end is in the
  // stream (not yet flushed).
  status finish() const;

 protected:
  png_rows(int cols, int rows, int maxval);
  ~png_rows() = default;

  // Whether a PNG can hold the image: one of no rows or columns cannot.
  status size_fits() const;

  // Where a row split between pieces is put together: row_bytes_ bytes of
  // the writer's own memory, lent before the first piece.
  void gather_split_rows_in(std::uint8_t* room) { partial_ = room; }

  const std::size_t row_bytes_;
  const int significant_bits_;  // 8, 16, or 9 to 15 for an sBIT chunk
  const int cols_;
  const int rows_;

 private:
  // One whole row; `last` after the image's last row.
  virtual status encode_row(const std::uint8_t* row, bool last) = 0;
  status next_row(const std::uint8_t* row);

  std::uint32_t rows_left_;
  std::uint8_t* partial_ = nullptr;  // the start of a row split in pieces
  std::size_t partial_bytes_ = 0;
};

// The bytes of one row as a PNG of `significant_bits` holds them: 8-bit
// samples as they are, deeper ones two bytes each (most significant first)
// widened to 16 bits by repeating their top bits below them.
void png_row_samples(const std::uint8_t* row,
                     std::size_t bytes,
                     int significant_bits,
                     std::uint8_t* out);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PNG_ROWS_HPP

#ifndef PLANEJOIN_IMAGELIB_PNG_OUTPUT_HPP
#define PLANEJOIN_IMAGELIB_PNG_OUTPUT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imagelib/ppm_sink.hpp"

struct png_struct_def;
struct png_info_def;

// How hard the PNG encoder works for a smaller file: `fast` (the default)
// costs a few times the conversion, `small` and `smallest` more each.
enum class png_effort { fast, small, smallest };

// Writes the image as PNG into a stream as its rows arrive, in the memory
// of a few rows: RGB, 8 bits a sample, or 16 where the maxval is above 255,
// a sample of fewer bits widened to 16 by repeating its top bits, with an
// sBIT chunk that gives its own bits. It takes the rows in
// the raw PPM order of the same maxval (red, green, blue; two bytes a
// sample most significant first), in pieces of any length. A failed write
// ends the run as a PPM write does.
class png_encoder final : public image_encoder {
 public:
  png_encoder(std::FILE* file,
              int cols,
              int rows,
              int maxval,
              png_effort effort);
  ~png_encoder();
  png_encoder(const png_encoder&) = delete;
  png_encoder& operator=(const png_encoder&) = delete;

  void take(const std::uint8_t* bytes, std::size_t count) override;

  // After the last row: the image must be whole, and its end is in the
  // stream (not yet flushed).
  void finish();

 private:
  void encode_row(const std::uint8_t* row);
  static void write_bytes(png_struct_def* png,
                          std::uint8_t* bytes,
                          std::size_t length);

  std::FILE* file_;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  std::size_t row_bytes_;
  std::uint32_t rows_left_;
  bool holding_ = true;  // the header, until the first row is encoded
  std::string held_;
  int significant_bits_ = 8;
  std::uint8_t* partial_ = nullptr;  // the start of a row split between pieces
  std::size_t partial_bytes_ = 0;
  std::uint8_t* widened_ = nullptr;  // a row of fewer than 16 bits, widened
};

#endif  // PLANEJOIN_IMAGELIB_PNG_OUTPUT_HPP

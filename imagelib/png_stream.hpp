#ifndef PLANEJOIN_IMAGELIB_PNG_STREAM_HPP
#define PLANEJOIN_IMAGELIB_PNG_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imagelib/ppm_sink.hpp"

struct isal_zstream;

// A PNG writer of the program's own: the container (signature, IHDR, sBIT
// where the samples have 9 to 15 bits, the rows in IDAT chunks, IEND, each
// chunk with its CRC) around a stream compressed by ISA-L's deflate with the
// zlib wrapper, fed as the rows come, in the memory of a few rows and the
// compressor's own. It takes the rows as png_encoder does (the raw PPM
// order of the same maxval, in pieces of any length), writes what
// png_encoder writes but for the compressed bytes, and fails as it does.
//
// It writes `--compression=fast`: each row less the row above (PNG's Up
// filter), then ISA-L's fastest level; the compressed bytes go out as IDAT
// chunks of up to 64 KiB.
class png_writer final : public image_encoder {
 public:
  png_writer(std::FILE* file, int cols, int rows, int maxval);
  ~png_writer();
  png_writer(const png_writer&) = delete;
  png_writer& operator=(const png_writer&) = delete;

  void take(const std::uint8_t* bytes, std::size_t count) override;

  // After the last row: the image must be whole; its end is then in the
  // stream (not yet flushed).
  void finish();

 private:
  void add_row(const std::uint8_t* row);
  void compress(bool last);
  void write_chunk(const char type[4],
                   const std::uint8_t* data,
                   std::size_t length);
  void write_out(const void* bytes, std::size_t length);

  std::FILE* file_;
  std::size_t row_bytes_;
  std::uint32_t rows_left_;
  int significant_bits_;
  bool header_written_ = false;
  std::uint8_t header_[64];
  std::size_t header_bytes_ = 0;
  isal_zstream* stream_ = nullptr;
  std::uint8_t* memory_ = nullptr;  // everything below, in one allocation
  std::uint8_t* level_buffer_ = nullptr;
  std::uint8_t* previous_ = nullptr;  // the row above, as the PNG holds it
  std::uint8_t* current_ = nullptr;   // this row, as the PNG holds it
  std::uint8_t* partial_ = nullptr;   // the start of a row split in pieces
  std::size_t partial_bytes_ = 0;
  std::uint8_t* input_ = nullptr;  // filtered rows waiting to be compressed
  std::size_t input_bytes_ = 0;
  std::size_t input_capacity_ = 0;
  std::uint8_t* output_ = nullptr;  // compressed bytes of the next IDAT
  std::size_t output_capacity_ = 0;
};

// The bytes of one row as a PNG of `significant_bits` holds them: 8-bit
// samples as they are, deeper ones two bytes each (most significant first)
// widened to 16 bits by repeating their top bits below them.
void png_row_samples(const std::uint8_t* row,
                     std::size_t bytes,
                     int significant_bits,
                     std::uint8_t* out);

#endif  // PLANEJOIN_IMAGELIB_PNG_STREAM_HPP

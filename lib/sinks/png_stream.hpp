#ifndef PLANEJOIN_LIB_SINKS_PNG_STREAM_HPP
#define PLANEJOIN_LIB_SINKS_PNG_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lib/sinks/png_rows.hpp"

struct isal_zstream;

namespace planejoin {

struct isal_calls;

// A PNG writer of the program's own: the container (signature, IHDR, sBIT
// where the samples have 9 to 15 bits, the colour tags asked for, the rows in
// IDAT chunks, IEND, each chunk with its CRC) around a stream compressed by
// ISA-L's deflate with the zlib wrapper, fed as the rows come, in the memory of
// a few rows and the compressor's own. It takes the rows as png_encoder does
// (png_rows), writes what png_encoder writes but for the compressed bytes, and
// fails as it does.
//
// It writes `--compression=fast`: each row less the row above (PNG's Up
// filter), then ISA-L's fastest level; the compressed bytes go out as IDAT
// chunks of up to 64 KiB.
class png_writer final : public png_rows {
 public:
  png_writer(std::FILE* file,
             int cols,
             int rows,
             int maxval,
             const png_tags& tags = {});
  // The same writer in memory the caller lends it for its life instead of
  // its own: memory_bytes(cols, maxval) of it, on a 64-byte line. Where
  // the memory lies, and what it held, changes no byte of the file.
  png_writer(std::FILE* file,
             int cols,
             int rows,
             int maxval,
             void* memory,
             const png_tags& tags = {});
  static std::size_t memory_bytes(int cols, int maxval);
  ~png_writer();
  png_writer(const png_writer&) = delete;
  png_writer& operator=(const png_writer&) = delete;

  // All the writer's memory and its library, before any of the image is
  // written.
  status start();

 private:
  status encode_row(const std::uint8_t* row, bool last) override;
  status compress(bool last);
  // Hands ISA-L `bytes` of the filtered rows from `from` on, and writes the
  // IDAT chunks that fill.
  status deflate(std::size_t from,
                 std::size_t bytes,
                 std::uint16_t flush,
                 bool last);
  status write_chunk(const char type[4],
                     const std::uint8_t* data,
                     std::size_t length);
  status write_out(const void* bytes, std::size_t length);

  std::FILE* file_;
  int maxval_;
  const isal_calls* isal_ = nullptr;
  bool header_written_ = false;
  bool started_ = false;  // the stream's first call made
  png_tags tags_;
  std::uint8_t header_[192];
  std::size_t header_bytes_ = 0;
  isal_zstream* stream_ = nullptr;
  bool own_memory_;
  std::uint8_t* memory_;  // everything below, in one allocation
  std::uint8_t* level_buffer_ = nullptr;
  std::uint8_t* previous_ = nullptr;  // the row above, as the PNG holds it
  std::uint8_t* current_ = nullptr;   // this row, as the PNG holds it
  std::uint8_t* input_ = nullptr;     // filtered rows waiting to be compressed
  std::size_t input_bytes_ = 0;
  std::size_t input_capacity_ = 0;
  std::uint8_t* output_ = nullptr;  // compressed bytes of the next IDAT
  std::size_t output_capacity_ = 0;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PNG_STREAM_HPP

#ifndef PLANEJOIN_IMAGELIB_DIRECT_OUTPUT_HPP
#define PLANEJOIN_IMAGELIB_DIRECT_OUTPUT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Output made in place: the writer lends room in its own buffer, the caller
// puts image bytes there, and the writer hands them to the stream's
// descriptor with no copy in between. It serves one stream: before its first
// write it empties the stream's own buffer (so the header keeps its place),
// and finish() or the end of its life hands over all it holds, so nothing
// written to the stream afterwards can overtake it. A write failure ends the
// run with one message and status 1.
class ppm_direct_output {
 public:
  // Room for pieces of up to `largest_piece` bytes, for an image of
  // `total_bytes` in all (no more buffer than that is asked for).
  ppm_direct_output(std::FILE* file,
                    std::size_t largest_piece,
                    std::uint64_t total_bytes);
  ~ppm_direct_output();

  // The bytes of buffer such an output asks for.
  static std::uint64_t storage(std::size_t largest_piece,
                               std::uint64_t total_bytes);
  ppm_direct_output(const ppm_direct_output&) = delete;
  ppm_direct_output& operator=(const ppm_direct_output&) = delete;

  // Contiguous room for `bytes` (at most largest_piece), valid until the
  // next call; what was put in earlier rooms goes out first when needed.
  std::uint8_t* room(std::size_t bytes);
  // The first `bytes` of the last room are image bytes, in order.
  void put(std::size_t bytes) { used_ += bytes; }
  // Hands everything held to the stream.
  void finish();

 private:
  std::FILE* file_;
  std::size_t capacity_;
  std::uint8_t* buffer_;
  std::size_t used_ = 0;
};

#endif  // PLANEJOIN_IMAGELIB_DIRECT_OUTPUT_HPP

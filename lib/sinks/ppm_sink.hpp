#ifndef PLANEJOIN_LIB_SINKS_PPM_SINK_HPP
#define PLANEJOIN_LIB_SINKS_PPM_SINK_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "planejoin/error.hpp"

namespace planejoin {

// "error writing the image: <system error text>", the failure of a write
// of the image that failed with `errnum` (0 reads as an input/output
// error).
error image_write_failure(int errnum);

// What turns the image's bytes into those of a file format in which they
// are not stored as they stand (PNG). It is handed the bytes in order, in
// pieces of any length.
class image_encoder {
 public:
  // A failure of the encoder or of its writes; nothing more is taken after
  // one.
  virtual status take(const std::uint8_t* bytes, std::size_t count) = 0;

 protected:
  ~image_encoder() = default;
};

// The image's one way out: a single buffer between everything the image is
// made of (its header, rows packed from pixel records, rows converted
// straight into bytes) and the descriptor of the stream it belongs to. The
// writer lends room in the buffer, the caller puts bytes there, and the
// buffer goes to the descriptor with no copy in between. Nothing else
// writes the image, so nothing can overtake it: what the sink holds reaches
// the descriptor at flush(), at pm_close, and when the sink ends (its
// encoder, where it has one, must outlive it). A stream
// without a descriptor (one in memory) is written through its own calls. A
// descriptor in non-blocking mode is waited on when full, so it loses
// nothing. The first write that fails is kept, and nothing more is written
// after it: failed() says so, for the conversion to stop, and failure()
// what it was.
class ppm_sink {
 public:
  // Room for pieces of up to `largest_piece` bytes, for an image of
  // `image_bytes` after its header (no more buffer than that is asked for),
  // once reserve() has it.
  ppm_sink(std::FILE* file,
           std::size_t largest_piece,
           std::uint64_t image_bytes);
  ~ppm_sink();
  // From now on, before reserve(), the image goes straight into the
  // caller's `memory` of `bytes`, which must hold the whole of it instead
  // of to a stream: its rooms are the memory itself, and nothing is copied.
  void into_memory(std::uint8_t* memory, std::size_t bytes);
  status reserve();
  ppm_sink(const ppm_sink&) = delete;
  ppm_sink& operator=(const ppm_sink&) = delete;

  // The bytes of buffer such a sink asks for.
  static std::uint64_t storage(std::size_t largest_piece,
                               std::uint64_t image_bytes);

  // Contiguous room for `bytes` (at most the largest piece, or the image
  // where it is smaller; more is a fault of the caller, which ends the
  // process), valid until the next call; what was put in earlier rooms goes
  // out first when needed.
  std::uint8_t* room(std::size_t bytes);
  // The first `bytes` of the last room are image bytes, in order.
  void put(std::size_t bytes) { used_ += bytes; }
  // Copies `count` bytes in, through rooms.
  void write(const void* bytes, std::size_t count);
  // The same for bytes the caller keeps until it returns: what the sink
  // holds goes out first, then they go to the descriptor (or the encoder)
  // as they stand, with no copy; into the caller's memory they are copied.
  void pass(const void* bytes, std::size_t count);
  // Hands everything held to the stream's descriptor.
  void flush();

  // The first failure of a write, or of the encoder.
  bool failed() const { return failure_.has_value(); }
  const error& failure() const { return *failure_; }
  // Keeps `failure` where none came before.
  void fail(error failure);

  // From now on what the sink holds goes to `encoder` instead of the
  // descriptor.
  void encode_with(image_encoder* encoder) { encoder_ = encoder; }

  std::FILE* file() const { return file_; }
  bool in_memory() const { return in_memory_; }

 private:
  std::FILE* file_;
  bool in_memory_ = false;
  std::size_t capacity_;
  std::uint8_t* buffer_ = nullptr;
  std::size_t used_ = 0;
  image_encoder* encoder_ = nullptr;
  std::optional<error> failure_;

  // Writes `count` bytes out: to the encoder, the stream or its descriptor.
  void emit(const std::uint8_t* data, std::size_t count);
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PPM_SINK_HPP

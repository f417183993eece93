#ifndef PLANEJOIN_CONVERT_PLANE_READER_HPP
#define PLANEJOIN_CONVERT_PLANE_READER_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What one plane file failed to deliver over a whole run. The conversion goes
// on regardless; the caller decides how to tell the user.
struct plane_shortfall {
  std::uint64_t bytes_needed = 0;   // bytes the image takes from this plane
  std::uint64_t bytes_missing = 0;  // of those, bytes the file did not give
  int read_error = 0;               // errno of the first failed read, or 0
};

// One plane file, handed out a unit at a time (a chroma row, or the two luma
// rows of a row pair) with no copy between the file and the conversion:
// a regular file is mapped a window at a time and the conversion reads the
// page cache itself, so fetching the samples overlaps the arithmetic; any
// other stream (a pipe, a device, a stream in memory), or a file whose
// mapping fails, is read in large blocks and converted where it lands.
//
// The file is taken strictly forward from the stream's position and never
// past the image's extent. A unit the file cannot fill keeps the bytes it
// got, and past them what the previous unit held (the fill value where there
// was none), just as one fixed row read again and again would: a short
// plane repeats its last samples.
class plane_reader {
 public:
  // `units` units of `unit` bytes make the plane's extent; mapped windows
  // hold about `window_bytes`.
  plane_reader(std::size_t unit,
               std::uint64_t units,
               std::uint8_t fill,
               std::size_t window_bytes);
  ~plane_reader();
  plane_reader(const plane_reader&) = delete;
  plane_reader& operator=(const plane_reader&) = delete;

  // The next unit of the plane, valid until the next call.
  const std::uint8_t* next(std::FILE* plane);

  const plane_shortfall& shortfall() const { return shortfall_; }

 private:
  enum class source { undecided, mapped, read };

  void choose_source(std::FILE* plane);
  const std::uint8_t* next_mapped(std::FILE* plane);
  bool map_window(std::uint64_t end);
  void unmap_window();
  void switch_to_reading(std::FILE* plane);
  void refill(std::FILE* plane);
  void keep_last();
  const std::uint8_t* short_unit(const std::uint8_t* bytes, std::size_t got);

  std::size_t unit_;
  std::uint8_t fill_;
  std::uint64_t unread_;  // bytes of the extent not taken from the file yet
  source source_ = source::undecided;
  std::uint8_t* held_;  // the last unit, once nothing else holds it
  const std::uint8_t* last_ = nullptr;  // the last unit handed out
  plane_shortfall shortfall_;

  // Mapped: the file's descriptor, the offset of the next unit, and the
  // window [window_offset_, window_end_) mapped at window_.
  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::size_t window_units_;
  const std::uint8_t* window_ = nullptr;
  std::uint64_t window_offset_ = 0;
  std::uint64_t window_end_ = 0;

  // Read: a block of whole units, handed out from next_ to end_.
  std::uint8_t* block_;
  std::size_t capacity_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

#endif  // PLANEJOIN_CONVERT_PLANE_READER_HPP

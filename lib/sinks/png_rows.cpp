#include "lib/sinks/png_rows.hpp"

#include <algorithm>
#include <cstring>

#include "app/run_end.hpp"

namespace {

int significant_bits_of(int maxval) {
  int bits = 0;
  while ((maxval >> bits) != 0) {
    ++bits;
  }
  return bits;
}

}  // namespace

png_rows::png_rows(int cols, int rows, int maxval)
    : row_bytes_(static_cast<std::size_t>(cols) * (maxval > 255 ? 6 : 3)),
      significant_bits_(significant_bits_of(maxval)),
      rows_left_(static_cast<std::uint32_t>(rows)) {
  if (cols <= 0 || rows <= 0) {
    pm_fatal(
        "a PNG image has at least one column and one row, and this one is "
        "%dx%d; write it as PPM",
        cols, rows);
  }
}

void png_rows::next_row(const std::uint8_t* row) {
  if (rows_left_ == 0) {
    pm_fatal("cannot encode the PNG image: more rows than its height");
  }
  --rows_left_;
  encode_row(row, rows_left_ == 0);
}

void png_rows::take(const std::uint8_t* bytes, std::size_t count) {
  if (partial_bytes_ > 0) {
    const std::size_t more = std::min(count, row_bytes_ - partial_bytes_);
    std::memcpy(partial_ + partial_bytes_, bytes, more);
    partial_bytes_ += more;
    bytes += more;
    count -= more;
    if (partial_bytes_ < row_bytes_) {
      return;
    }
    next_row(partial_);
    partial_bytes_ = 0;
  }
  while (count >= row_bytes_) {
    next_row(bytes);
    bytes += row_bytes_;
    count -= row_bytes_;
  }
  if (count > 0) {
    std::memcpy(partial_, bytes, count);
    partial_bytes_ = count;
  }
}

void png_rows::finish() const {
  if (rows_left_ != 0 || partial_bytes_ != 0) {
    pm_fatal("cannot encode the PNG image: %u rows short", rows_left_);
  }
}

void png_row_samples(const std::uint8_t* row,
                     std::size_t bytes,
                     int significant_bits,
                     std::uint8_t* out) {
  if (significant_bits <= 8 || significant_bits >= 16) {
    std::memcpy(out, row, bytes);
    return;
  }
  // A sample of fewer than 16 bits fills the PNG's 16 with its own top
  // bits repeated below it, so readers that skip sBIT see it at its
  // brightness, and those that read sBIT get it back with a shift.
  const int up = 16 - significant_bits;
  const int down = significant_bits - up;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned value = (unsigned{row[i]} << 8) | row[i + 1];
    const unsigned wide = (value << up) | (value >> down);
    out[i] = static_cast<std::uint8_t>(wide >> 8);
    out[i + 1] = static_cast<std::uint8_t>(wide);
  }
}

/*
 * Cuts a stream of packed bytes, arriving in pieces of any length, into whole image rows and
 * passes each to the derived encoder's encode_row. The count of rows left marks the last row,
 * refuses extra ones and lets finish detect a short image. Helpers choose the colour chunks and
 * widen samples to 16 bits.
 */
#include "lib/sinks/png_rows.hpp"

#include <algorithm>
#include <cstring>

#include <string>

namespace planejoin {

namespace {

// Counts shifts until nothing is left: 255 gives 8, 256 gives 9, 1023 gives 10.
int significant_bits_of(int maxval) {
  int bits = 0;
  while ((maxval >> bits) != 0) {
    ++bits;
  }
  return bits;
}

// sRGB's rendering intent: perceptual.
constexpr std::uint8_t srgb_intent[1] = {0};

}  // namespace

png_tag_chunks chunks_of(const png_tags& tags) {
  png_tag_chunks c;
  const auto add = [&](const char* type, const std::uint8_t* data,
                       std::size_t length) {
    c.chunks[c.count++] = {type, data, length};
  };
  if (tags.srgb) {
    add("sRGB", srgb_intent, sizeof srgb_intent);
  }
  // The mDCV and cLLI chunks go out only alongside cICP; without it they are dropped even if set.
  if (tags.cicp) {
    add("cICP", tags.cicp->data(), tags.cicp->size());
    if (tags.mdcv) {
      add("mDCV", tags.mdcv->data(), tags.mdcv->size());
    }
    if (tags.clli) {
      add("cLLI", tags.clli->data(), tags.clli->size());
    }
  }
  return c;
}

// Negative sizes count as zero here so the unsigned products cannot wrap; size_fits reports them
// from the untouched cols_ and rows_.
png_rows::png_rows(int cols, int rows, int maxval)
    : row_bytes_(static_cast<std::size_t>(cols > 0 ? cols : 0) *
                 (maxval > 255 ? 6 : 3)),
      significant_bits_(significant_bits_of(maxval)),
      cols_(cols),
      rows_(rows),
      rows_left_(static_cast<std::uint32_t>(rows > 0 ? rows : 0)) {}

status png_rows::size_fits() const {
  if (cols_ <= 0 || rows_ <= 0) {
    return error(failure_kind::refused,
                 "a PNG image has at least one column and one row, and this "
                 "one is " +
                     std::to_string(cols_) + "x" + std::to_string(rows_) +
                     "; write it as PPM");
  }
  return {};
}

status png_rows::next_row(const std::uint8_t* row) {
  if (rows_left_ == 0) {
    return error(failure_kind::output,
                 "cannot encode the PNG image: more rows than its height");
  }
  // Counted down before the call, so the final row sees zero and is flagged as last.
  --rows_left_;
  return encode_row(row, rows_left_ == 0);
}

status png_rows::take(const std::uint8_t* bytes, std::size_t count) {
  // With 12-byte rows, a piece of 20 encodes one row and keeps 8 bytes; a following piece of 4
  // completes the second.
  if (partial_bytes_ > 0) {
    const std::size_t more = std::min(count, row_bytes_ - partial_bytes_);
    std::memcpy(partial_ + partial_bytes_, bytes, more);
    partial_bytes_ += more;
    bytes += more;
    count -= more;
    if (partial_bytes_ < row_bytes_) {
      return {};
    }
    partial_bytes_ = 0;
    PLANEJOIN_TRY(next_row(partial_));
  }
  // Whole rows are encoded straight from the caller's memory, without a copy.
  while (count >= row_bytes_) {
    PLANEJOIN_TRY(next_row(bytes));
    bytes += row_bytes_;
    count -= row_bytes_;
  }
  if (count > 0) {
    std::memcpy(partial_, bytes, count);
    partial_bytes_ = count;
  }
  return {};
}

// A leftover partial row also fails, since its row was never counted down.
status png_rows::finish() const {
  if (rows_left_ != 0 || partial_bytes_ != 0) {
    return error(failure_kind::output,
                 "cannot encode the PNG image: " + std::to_string(rows_left_) +
                     " rows short");
  }
  return {};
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
  // For 10 bits, up is 6 and down is 4: 512 becomes 32768 | 32 = 32800, and 1023 becomes 65535.
  // More than 8 bits means one repeat fills the gap.
  const int down = significant_bits - up;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned value = (unsigned{row[i]} << 8) | row[i + 1];
    const unsigned wide = (value << up) | (value >> down);
    out[i] = static_cast<std::uint8_t>(wide >> 8);
    out[i + 1] = static_cast<std::uint8_t>(wide);
  }
}

}  // namespace planejoin

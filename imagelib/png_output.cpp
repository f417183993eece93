/*
 * Encodes an image as a truecolour PNG with libspng, a row at a time, so the whole image is never
 * held here. The constructor sets up the encoder and starts a progressive encode; take() cuts the
 * incoming bytes into rows for encode_row(), and finish() checks that the image is complete.
 * Samples are one byte up to maxval 255 and two above, most significant first.
 */
#include "imagelib/png_output.hpp"

#include <spng.h>

#include <cerrno>
#include <cstring>

#include "imagelib/imagelib.hpp"
#include "imagelib/run_end.hpp"

namespace {

struct effort_setting {
  int level;     // zlib's
  int strategy;  // zlib's
  int filters;   // the row filters the encoder may choose from
};

// zlib's Z_DEFAULT_STRATEGY and Z_RLE, spelled here so zlib's header is not
// needed for two numbers.
constexpr int default_strategy = 0;
constexpr int run_length_strategy = 3;

effort_setting setting_of(png_effort effort) {
  switch (effort) {
    case png_effort::fast:
      return {1, run_length_strategy, SPNG_FILTER_CHOICE_UP};
    case png_effort::small:
      return {6, default_strategy, SPNG_FILTER_CHOICE_PAETH};
    case png_effort::smallest:
      return {9, default_strategy, SPNG_FILTER_CHOICE_ALL};
  }
  // Reached only by a value outside the cases above, which is treated as fast.
  return {1, run_length_strategy, SPNG_FILTER_CHOICE_UP};
}

}  // namespace

png_encoder::png_encoder(std::FILE* file, int cols, int rows, int maxval,
                         png_effort effort)
    : file_(file),
      row_bytes_(static_cast<std::size_t>(cols) * (maxval > 255 ? 6 : 3)),
      rows_left_(static_cast<std::uint32_t>(rows)) {
  if (cols <= 0 || rows <= 0) {
    pm_fatal(
        "a PNG image has at least one column and one row, and this one is "
        "%dx%d; write it as PPM",
        cols, rows);
  }
  context_ = spng_ctx_new(SPNG_CTX_ENCODER);
  if (context_ == nullptr) {
    pm_fatal("out of memory");
  }
  // One block holds two rows, the unfinished one and the widened one, so freeing partial_ releases
  // both.
  partial_ = static_cast<std::uint8_t*>(pm_allocate(2 * row_bytes_ + 1, 1));
  widened_ = partial_ + row_bytes_;
  // The callback gets the encoder through user, so the object must stay at its address while
  // context_ is in use. It saves errno at once, since later calls may change it before fail()
  // reports it.
  const auto write = [](spng_ctx*, void* user, void* bytes,
                        std::size_t length) {
    auto* self = static_cast<png_encoder*>(user);
    errno = 0;
    if (std::fwrite(bytes, 1, length, self->file_) != length) {
      self->write_failed_ = true;
      self->write_error_ = errno;
      return static_cast<int>(SPNG_IO_ERROR);
    }
    return 0;
  };
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(cols);
  header.height = static_cast<std::uint32_t>(rows);
  header.bit_depth = maxval > 255 ? 16 : 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int significant = 0;
  // Counts the bits of maxval: 255 gives 8, 1023 gives 10, 65535 gives 16.
  while ((maxval >> significant) != 0) {
    ++significant;
  }
  significant_bits_ = significant;
  const effort_setting setting = setting_of(effort);
  // Each step runs only while code is 0, so the first error is the one reported.
  int code = spng_set_png_stream(context_, write, this);
  if (code == 0) code = spng_set_ihdr(context_, &header);
  if (code == 0 && significant != header.bit_depth) {
    spng_sbit bits{};
    bits.red_bits = bits.green_bits = bits.blue_bits =
        static_cast<std::uint8_t>(significant);
    code = spng_set_sbit(context_, &bits);
  }
  if (code == 0)
    code = spng_set_option(context_, SPNG_IMG_COMPRESSION_LEVEL, setting.level);
  if (code == 0)
    code = spng_set_option(context_, SPNG_IMG_COMPRESSION_STRATEGY,
                           setting.strategy);
  if (code == 0)
    code = spng_set_option(context_, SPNG_FILTER_CHOICE, setting.filters);
  if (code == 0)
    code = spng_encode_image(context_, nullptr, 0, SPNG_FMT_RAW,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (code != 0) {
    fail(code);
  }
}

// Only releases storage; an image cut short is noticed by finish(), not here.
png_encoder::~png_encoder() {
  spng_ctx_free(context_);
  pm_free(partial_);
}

void png_encoder::fail(int code) {
  // libspng knows a failed write only as SPNG_IO_ERROR, so the saved errno goes first to give the
  // system's reason.
  if (write_failed_) {
    pm_fatal_write(write_error_);
  }
  if (code == SPNG_EMEM) {
    pm_fatal("out of memory");
  }
  pm_fatal("cannot encode the PNG image: %s", spng_strerror(code));
}

void png_encoder::encode_row(const std::uint8_t* row) {
  if (rows_left_ == 0) {
    pm_fatal("cannot encode the PNG image: more rows than its height");
  }
  // Counted before the call, so that the last row finds 0 below, the one case where SPNG_EOI is no
  // failure.
  --rows_left_;
  if (significant_bits_ > 8 && significant_bits_ < 16) {
    // A sample of fewer than 16 bits fills the PNG's 16 with its own top
    // bits repeated below it, so readers that skip sBIT see it at its
    // brightness, and those that read sBIT get it back with a shift.
    const int up = 16 - significant_bits_;
    const int down = significant_bits_ - up;
    for (std::size_t i = 0; i < row_bytes_; i += 2) {
      // With 10 bits, up is 6 and down is 4: 1023 becomes 65472 | 63 = 65535, and 512 becomes
      // 32768 | 32 = 32800.
      const unsigned value = (unsigned{row[i]} << 8) | row[i + 1];
      const unsigned wide = (value << up) | (value >> down);
      widened_[i] = static_cast<std::uint8_t>(wide >> 8);
      widened_[i + 1] = static_cast<std::uint8_t>(wide);
    }
    row = widened_;
  }
  // The last row ends the image (SPNG_EOI) and writes its end.
  const int code = spng_encode_row(context_, row, row_bytes_);
  if (code != 0 && !(code == SPNG_EOI && rows_left_ == 0)) {
    fail(code);
  }
}

// Accepts pieces of any length. With 6-byte rows, a first piece of 4 bytes is kept; of a following
// 10, 2 complete that row, 6 are encoded straight from the caller's memory, and 2 are kept.
void png_encoder::take(const std::uint8_t* bytes, std::size_t count) {
  if (partial_bytes_ > 0) {
    const std::size_t more = std::min(count, row_bytes_ - partial_bytes_);
    std::memcpy(partial_ + partial_bytes_, bytes, more);
    partial_bytes_ += more;
    bytes += more;
    count -= more;
    if (partial_bytes_ < row_bytes_) {
      return;
    }
    encode_row(partial_);
    partial_bytes_ = 0;
  }
  while (count >= row_bytes_ && row_bytes_ > 0) {
    encode_row(bytes);
    bytes += row_bytes_;
    count -= row_bytes_;
  }
  if (count > 0) {
    std::memcpy(partial_, bytes, count);
    partial_bytes_ = count;
  }
}

// Bytes left over after the last row fail just as missing rows do. The stream is neither flushed
// nor closed here.
void png_encoder::finish() {
  if (rows_left_ != 0 || partial_bytes_ != 0) {
    pm_fatal("cannot encode the PNG image: %u rows short", rows_left_);
  }
}

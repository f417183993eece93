#include "lib/sinks/png_output.hpp"

#include <cerrno>
#include <cstring>

#include "app/run_end.hpp"
#include "lib/sinks/png_libraries.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"

namespace {

struct effort_setting {
  int level;     // zlib's
  int strategy;  // zlib's
  int filters;   // the row filters the encoder may choose from
};

// zlib's Z_DEFAULT_STRATEGY and Z_RLE.
constexpr int default_strategy = 0;
constexpr int run_length_strategy = 3;

// Fast: each row less the one above (which leaves little but runs of the
// same byte in most pictures), then runs only. The others let zlib search
// harder, and the encoder choose the filter row by row.
effort_setting setting_of(png_effort effort) {
  switch (effort) {
    case png_effort::fast:
      break;
    case png_effort::small:
      return {6, default_strategy, PNG_FILTER_PAETH};
    case png_effort::smallest:
      return {9, default_strategy, PNG_ALL_FILTERS};
  }
  return {1, run_length_strategy, PNG_FILTER_UP};
}

// libpng's failures end the run here: it is never returned to.
[[noreturn]] void encoder_failed(png_structp, png_const_charp message) {
  pm_fatal("cannot encode the PNG image: %s", message);
}

void encoder_warned(png_structp, png_const_charp) {}

// The encoder's and zlib's memory, through the one allocator.
png_voidp allocate(png_structp, png_alloc_size_t bytes) {
  return pm_allocate(bytes, 1);
}
void release(png_structp, png_voidp storage) {
  pm_free(storage);
}

// The stream is flushed with the rest of the image, by pm_close.
void flush_nothing(png_structp) {}

}  // namespace

void png_encoder::write_bytes(png_struct_def* png,
                              std::uint8_t* bytes,
                              std::size_t length) {
  auto* self = static_cast<png_encoder*>(libpng().get_io_ptr(png));
  if (self->holding_) {
    self->held_.append(reinterpret_cast<const char*>(bytes), length);
    return;
  }
  errno = 0;
  if (std::fwrite(bytes, 1, length, self->file_) != length) {
    pm_fatal_write(errno);
  }
}

png_encoder::png_encoder(std::FILE* file,
                         int cols,
                         int rows,
                         int maxval,
                         png_effort effort)
    : png_rows(cols, rows, maxval), file_(file) {
  memory_ = static_cast<std::uint8_t*>(pm_allocate(2 * row_bytes_ + 1, 1));
  gather_split_rows_in(memory_);
  widened_ = memory_ + row_bytes_;
  png_ = libpng().create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr,
                                        encoder_failed, encoder_warned, nullptr,
                                        allocate, release);
  if (png_ == nullptr) {
    pm_fatal("out of memory");
  }
  info_ = libpng().create_info_struct(png_);
  if (info_ == nullptr) {
    pm_fatal("out of memory");
  }
  held_.reserve(256);
  libpng().set_write_fn(png_, this, write_bytes, flush_nothing);
  const int significant = significant_bits_;
  const int depth = maxval > 255 ? 16 : 8;
  libpng().set_IHDR(png_, info_, static_cast<png_uint_32>(cols),
                    static_cast<png_uint_32>(rows), depth, PNG_COLOR_TYPE_RGB,
                    PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                    PNG_FILTER_TYPE_DEFAULT);
  if (significant != depth) {
    png_color_8 bits{};
    bits.red = bits.green = bits.blue = static_cast<png_byte>(significant);
    libpng().set_sBIT(png_, info_, &bits);
  }
  const effort_setting setting = setting_of(effort);
  libpng().set_compression_level(png_, setting.level);
  libpng().set_compression_strategy(png_, setting.strategy);
  libpng().set_filter(png_, PNG_FILTER_TYPE_BASE, setting.filters);
  // The header is held back until the first row has claimed zlib's
  // memory, so a run that cannot have it writes nothing.
  libpng().write_info(png_, info_);
}

png_encoder::~png_encoder() {
  libpng().destroy_write_struct(&png_, &info_);
  pm_free(memory_);
}

void png_encoder::encode_row(const std::uint8_t* row, bool last) {
  if (significant_bits_ > 8 && significant_bits_ < 16) {
    png_row_samples(row, row_bytes_, significant_bits_, widened_);
    row = widened_;
  }
  libpng().write_row(png_, row);
  if (holding_) {
    holding_ = false;
    write_bytes(png_, reinterpret_cast<std::uint8_t*>(held_.data()),
                held_.size());
  }
  if (last) {
    libpng().write_end(png_, info_);
  }
}

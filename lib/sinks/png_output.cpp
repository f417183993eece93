#include "lib/sinks/png_output.hpp"

#include <cerrno>
#include <cstring>

#include "lib/sinks/png_libraries.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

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

void encoder_warned(png_structp, png_const_charp) {}

void release(png_structp, png_voidp storage) {
  pm_free(storage);
}

// The stream is flushed with the rest of the image, by pm_close.
void flush_nothing(png_structp) {}

// The encoder a libpng call back is made for (libpng is loaded by then).
void* self_of_error(png_structp png) {
  return (*libpng())->get_error_ptr(png);
}
void* self_of_memory(png_structp png) {
  return (*libpng())->get_mem_ptr(png);
}
void* self_of_io(png_structp png) {
  return (*libpng())->get_io_ptr(png);
}

}  // namespace

void png_encoder::keep(error failure) {
  if (!failure_) {
    failure_ = std::move(failure);
  }
}

error png_encoder::failure_or(const char* message) {
  if (failure_) {
    return *failure_;
  }
  return {failure_kind::output,
          std::string("cannot encode the PNG image: ") + message};
}

error png_encoder::failure_or_memory() {
  if (failure_) {
    return *failure_;
  }
  return {failure_kind::memory, "out of memory"};
}

void png_encoder::encoder_failed(png_struct_def* png, const char* message) {
  auto* self = static_cast<png_encoder*>(self_of_error(png));
  self->keep(self->failure_or(message));
  std::longjmp(self->failed_, 1);
}

// The encoder's and zlib's memory, through the one allocator.
void* png_encoder::allocate(png_struct_def* png, std::size_t bytes) {
  void* storage = pm_allocate(bytes, 1);
  if (storage == nullptr) {
    static_cast<png_encoder*>(self_of_memory(png))
        ->keep(storage_refused(bytes, 1));
  }
  return storage;
}

void png_encoder::write_bytes(png_struct_def* png,
                              std::uint8_t* bytes,
                              std::size_t length) {
  auto* self = static_cast<png_encoder*>(self_of_io(png));
  if (self->failure_) {
    return;  // nothing more goes out after a failure
  }
  if (self->holding_) {
    self->held_.append(reinterpret_cast<const char*>(bytes), length);
    return;
  }
  errno = 0;
  if (std::fwrite(bytes, 1, length, self->file_) != length) {
    self->keep(image_write_failure(errno));
  }
}

png_encoder::png_encoder(std::FILE* file,
                         int cols,
                         int rows,
                         int maxval,
                         png_effort effort,
                         const png_tags& tags)
    : png_rows(cols, rows, maxval),
      file_(file),
      maxval_(maxval),
      effort_(effort),
      tags_(tags) {}

status png_encoder::start() {
  PLANEJOIN_TRY(size_fits());
  result<const libpng_calls*> calls = libpng();
  if (!calls) {
    return calls.take_failure();
  }
  calls_ = *calls;
  PLANEJOIN_TRY(allocate_into(memory_, 2 * row_bytes_ + 1, 1));
  gather_split_rows_in(memory_);
  widened_ = memory_ + row_bytes_;
  png_ =
      calls_->create_write_struct_2(PNG_LIBPNG_VER_STRING, this, encoder_failed,
                                    encoder_warned, this, allocate, release);
  if (png_ == nullptr) {
    return failure_or_memory();
  }
  if (setjmp(failed_) != 0) {
    return *failure_;
  }
  info_ = calls_->create_info_struct(png_);
  if (info_ == nullptr) {
    return failure_or_memory();
  }
  held_.reserve(256);
  calls_->set_write_fn(png_, this, write_bytes, flush_nothing);
  const int significant = significant_bits_;
  const int depth = maxval_ > 255 ? 16 : 8;
  calls_->set_IHDR(png_, info_, static_cast<png_uint_32>(cols_),
                   static_cast<png_uint_32>(rows_), depth, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
  if (significant != depth) {
    png_color_8 bits{};
    bits.red = bits.green = bits.blue = static_cast<png_byte>(significant);
    calls_->set_sBIT(png_, info_, &bits);
  }
  const effort_setting setting = setting_of(effort_);
  calls_->set_compression_level(png_, setting.level);
  calls_->set_compression_strategy(png_, setting.strategy);
  calls_->set_filter(png_, PNG_FILTER_TYPE_BASE, setting.filters);
  // The header is held back until the first row has claimed zlib's
  // memory, so a run that cannot have it writes nothing.
  calls_->write_info(png_, info_);
  const png_tag_chunks tagged = chunks_of(tags_);
  for (int i = 0; i < tagged.count; ++i) {
    const png_chunk& c = tagged.chunks[i];
    calls_->write_chunk(png_, reinterpret_cast<png_const_bytep>(c.type), c.data,
                        c.length);
  }
  if (failure_) {
    return *failure_;
  }
  return {};
}

png_encoder::~png_encoder() {
  if (png_ != nullptr) {
    calls_->destroy_write_struct(&png_, &info_);
  }
  pm_free(memory_);
}

status png_encoder::encode_row(const std::uint8_t* row, bool last) {
  const std::uint8_t* const samples =
      significant_bits_ > 8 && significant_bits_ < 16 ? widened_ : row;
  if (samples == widened_) {
    png_row_samples(row, row_bytes_, significant_bits_, widened_);
  }
  if (setjmp(failed_) != 0) {
    return *failure_;
  }
  calls_->write_row(png_, samples);
  if (holding_) {
    holding_ = false;
    write_bytes(png_, reinterpret_cast<std::uint8_t*>(held_.data()),
                held_.size());
  }
  if (last) {
    calls_->write_end(png_, info_);
  }
  if (failure_) {
    return *failure_;
  }
  return {};
}

}  // namespace planejoin

#include "lib/sinks/png_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "lib/sinks/png_libraries.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P',  'N',  'G',
                                           '\r', '\n', 0x1A, '\n'};

// Each row less the one above (PNG's Up filter: little but runs of the
// same byte in most pictures), then ISA-L's level 1: files within a tenth
// of zlib's run-length level 1 at a fraction of its time. ISA-L's highest
// level gives larger files than zlib's level 6 on pictures, so `small` and
// `smallest` stay with libpng and zlib.
constexpr std::uint8_t filter_up = 2;
constexpr std::uint32_t deflate_level = 1;
constexpr std::size_t level_buffer_bytes = ISAL_DEF_LVL1_DEFAULT;

// Filtered rows are compressed some 64 KiB at a time, and go out in IDAT
// chunks of up to 64 KiB.
constexpr std::size_t input_target = std::size_t{64} * 1024;
constexpr std::size_t idat_bytes = std::size_t{64} * 1024;

// ISA-L 2.30's level-1 matcher on x86 (isal_deflate_icf_body_hash_hist_01,
// _02 and _04), at the first byte of a stream, hashes the third byte from
// the address of the isal_zstream instead of from the byte, so the matches
// it finds, and the file's bytes, changed with where the writer's memory
// lay: 1 run in a few hundred gave other bytes for the same image. That
// hash goes unused when the call ends at the first byte, which it does
// when the call holds one byte more than the look-ahead the matcher keeps
// back (ISAL_LOOK_AHEAD without a flush, 16 with one): the stream starts
// with such a call. An image too small for it starts with 16 bytes
// flushed, which the matcher leaves whole to ISA-L's end-of-input path, at
// a cost of a few bytes. Versions without the fault take these calls as
// any others.
constexpr std::size_t first_call_bytes = ISAL_LOOK_AHEAD + 1;
constexpr std::size_t flushed_look_ahead = 16;

// The filter byte and the filtered bytes of a row: each byte less the one
// above it (a loop the compiler vectorizes as well as by hand).
void filter_up_row(const std::uint8_t* row,
                   const std::uint8_t* above,
                   std::size_t bytes,
                   std::uint8_t* out) {
  out[0] = filter_up;
  ++out;
  for (std::size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  }
}

std::size_t input_capacity_of(std::size_t row_bytes) {
  return std::max(input_target, 2 * (row_bytes + 1));
}

std::size_t memory_of(std::size_t row_bytes) {
  return sizeof(isal_zstream) + level_buffer_bytes + 3 * row_bytes +
         input_capacity_of(row_bytes) + idat_bytes;
}

}  // namespace

std::size_t png_writer::memory_bytes(int cols, int maxval) {
  return memory_of(static_cast<std::size_t>(cols) * (maxval > 255 ? 6 : 3));
}

png_writer::png_writer(std::FILE* file,
                       int cols,
                       int rows,
                       int maxval,
                       const png_tags& tags)
    : png_writer(file, cols, rows, maxval, nullptr, tags) {}

png_writer::png_writer(std::FILE* file,
                       int cols,
                       int rows,
                       int maxval,
                       void* memory,
                       const png_tags& tags)
    : png_rows(cols, rows, maxval),
      file_(file),
      maxval_(maxval),
      tags_(tags),
      own_memory_(memory == nullptr),
      memory_(static_cast<std::uint8_t*>(memory)) {}

status png_writer::start() {
  PLANEJOIN_TRY(size_fits());
  result<const isal_calls*> calls = isal();
  if (!calls) {
    return calls.take_failure();
  }
  isal_ = *calls;
  input_capacity_ = input_capacity_of(row_bytes_);
  output_capacity_ = idat_bytes;
  if (own_memory_) {
    PLANEJOIN_TRY(allocate_into(memory_, memory_of(row_bytes_), 1));
  }
  std::uint8_t* at = memory_;
  stream_ = new (at) isal_zstream;
  at += sizeof(isal_zstream);
  level_buffer_ = at;
  at += level_buffer_bytes;
  previous_ = at;
  current_ = previous_ + row_bytes_;
  std::uint8_t* const partial = current_ + row_bytes_;
  gather_split_rows_in(partial);
  input_ = partial + row_bytes_;
  output_ = input_ + input_capacity_;
  std::memset(previous_, 0, row_bytes_);
  isal_->deflate_init(stream_);
  stream_->level = deflate_level;
  stream_->level_buf = level_buffer_;
  stream_->level_buf_size = static_cast<std::uint32_t>(level_buffer_bytes);
  stream_->gzip_flag = IGZIP_ZLIB;
  stream_->next_out = output_;
  stream_->avail_out = static_cast<std::uint32_t>(output_capacity_);
  // The header, held back until the first row goes out, as png_encoder
  // does: signature, IHDR, for 9 to 15-bit samples sBIT, and the tags.
  std::uint8_t ihdr[13];
  put_png_u32(ihdr, static_cast<std::uint32_t>(cols_));
  put_png_u32(ihdr + 4, static_cast<std::uint32_t>(rows_));
  ihdr[8] = maxval_ > 255 ? 16 : 8;
  ihdr[9] = 2;  // RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  std::memcpy(header_, png_signature, sizeof png_signature);
  header_bytes_ = sizeof png_signature;
  const auto held_chunk = [&](const char type[4], const std::uint8_t* data,
                              std::size_t length) {
    std::uint8_t* c = header_ + header_bytes_;
    put_png_u32(c, static_cast<std::uint32_t>(length));
    std::memcpy(c + 4, type, 4);
    std::memcpy(c + 8, data, length);
    put_png_u32(c + 8 + length, isal_->crc(0, c + 4, 4 + length));
    header_bytes_ += 12 + length;
  };
  held_chunk("IHDR", ihdr, sizeof ihdr);
  if (significant_bits_ != ihdr[8]) {
    const std::uint8_t bits[3] = {static_cast<std::uint8_t>(significant_bits_),
                                  static_cast<std::uint8_t>(significant_bits_),
                                  static_cast<std::uint8_t>(significant_bits_)};
    held_chunk("sBIT", bits, sizeof bits);
  }
  const png_tag_chunks tagged = chunks_of(tags_);
  for (int i = 0; i < tagged.count; ++i) {
    held_chunk(tagged.chunks[i].type, tagged.chunks[i].data,
               tagged.chunks[i].length);
  }
  return {};
}

png_writer::~png_writer() {
  if (own_memory_) {
    pm_free(memory_);
  }
}

status png_writer::write_out(const void* bytes, std::size_t length) {
  if (length == 0) {
    return {};  // IEND has no data, and fwrite may not be handed a null pointer
  }
  errno = 0;
  if (std::fwrite(bytes, 1, length, file_) != length) {
    return image_write_failure(errno);
  }
  return {};
}

status png_writer::write_chunk(const char type[4],
                               const std::uint8_t* data,
                               std::size_t length) {
  std::uint8_t head[8];
  put_png_u32(head, static_cast<std::uint32_t>(length));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = isal_->crc(0, head + 4, 4);
  crc = isal_->crc(crc, data, length);
  std::uint8_t tail[4];
  put_png_u32(tail, crc);
  PLANEJOIN_TRY(write_out(head, sizeof head));
  PLANEJOIN_TRY(write_out(data, length));
  return write_out(tail, sizeof tail);
}

status png_writer::deflate(std::size_t from,
                           std::size_t bytes,
                           std::uint16_t flush,
                           bool last) {
  stream_->next_in = input_ + from;
  stream_->avail_in = static_cast<std::uint32_t>(bytes);
  stream_->flush = flush;
  stream_->end_of_stream = last ? 1 : 0;
  for (;;) {
    const int result = isal_->deflate(stream_);
    if (result != COMP_OK) {
      return error(failure_kind::output,
                   "cannot encode the PNG image: the compressor failed (" +
                       std::to_string(result) + ")");
    }
    const std::size_t made = output_capacity_ - stream_->avail_out;
    const int state = stream_->internal_state.state;
    const bool done = stream_->avail_in == 0 &&
                      (last ? state == ZSTATE_END
                            : flush == NO_FLUSH || state == ZSTATE_NEW_HDR);
    if (made == output_capacity_ || (done && last && made > 0)) {
      PLANEJOIN_TRY(write_chunk("IDAT", output_, made));
      stream_->next_out = output_;
      stream_->avail_out = static_cast<std::uint32_t>(output_capacity_);
    }
    if (done) {
      return {};
    }
  }
}

status png_writer::compress(bool last) {
  std::size_t from = 0;
  if (!started_) {
    started_ = true;
    if (input_bytes_ > first_call_bytes) {
      PLANEJOIN_TRY(deflate(0, first_call_bytes, NO_FLUSH, false));
      from = first_call_bytes;
    } else if (input_bytes_ > flushed_look_ahead + 1) {
      PLANEJOIN_TRY(deflate(0, flushed_look_ahead, SYNC_FLUSH, false));
      from = flushed_look_ahead;
    }
  }
  PLANEJOIN_TRY(deflate(from, input_bytes_ - from, NO_FLUSH, last));
  input_bytes_ = 0;
  return {};
}

status png_writer::encode_row(const std::uint8_t* row, bool last) {
  if (!header_written_) {
    header_written_ = true;
    PLANEJOIN_TRY(write_out(header_, header_bytes_));
  }
  png_row_samples(row, row_bytes_, significant_bits_, current_);
  if (input_capacity_ - input_bytes_ < row_bytes_ + 1) {
    PLANEJOIN_TRY(compress(false));
  }
  filter_up_row(current_, previous_, row_bytes_, input_ + input_bytes_);
  input_bytes_ += row_bytes_ + 1;
  std::swap(previous_, current_);
  if (last) {
    PLANEJOIN_TRY(compress(true));
    return write_chunk("IEND", nullptr, 0);
  }
  return {};
}

}  // namespace planejoin

/*
 * Draws the difference of two frames as an 8-bit RGB picture, optionally with the first input's
 * own picture at its left. start() opens the file, the sink and the encoder, put() then adds the
 * rows a pair at a time from the top, and finish() ends the encoding and commits the file. A row
 * is built directly in the sink's buffer: the converted half first, if wanted, then the amplified
 * differences.
 */
#include "lib/compare/difference_picture.hpp"

#include <algorithm>
#include <cstring>

#include "lib/sinks/pack_pixels.hpp"
#include "lib/sinks/ppm_output.hpp"
#include "lib/stages/row_pair.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

std::int32_t sample_at(const std::uint8_t* row, std::size_t x, int bits) {
  if (bits <= 8) {
    return row[x];
  }
  std::uint16_t sample;
  // Copied rather than read through a cast pointer, as the row need not be aligned for 16-bit
  // access. The bytes are taken in the machine's own order.
  std::memcpy(&sample, row + 2 * x, 2);
  return sample;
}

std::uint8_t component(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Full-range BT.601's colour differences in 16.16: 1.402, 0.344136,
// 0.714136 and 1.772, rounded half up.
constexpr int red_from_v = 91881;
constexpr int green_from_u = 22554;
constexpr int green_from_v = 46802;
constexpr int blue_from_u = 116130;

int rounded(int fixed) {
  return (fixed + 32768) >> 16;
}

}  // namespace

int difference_picture::amplified(int difference,
                                  int bits,
                                  int scale,
                                  int middle,
                                  int least,
                                  int most) {
  // A difference of one 8-bit level is 2^(N-8) at N bits.
  const std::int64_t levels = static_cast<std::int64_t>(difference) * scale /
                              (std::int64_t{1} << (bits - 8));
  return static_cast<int>(
      std::clamp<std::int64_t>(middle + levels, least, most));
}

// file_ is built from name_, not from the moved-from parameter, which relies on name_ being
// declared before it.
difference_picture::difference_picture(std::string name,
                                       const picture_request& request,
                                       const image_geometry& image,
                                       const conversion& input_conversion,
                                       observer& watch)
    : name_(std::move(name)),
      request_(request),
      image_(image),
      input_(input_conversion),
      columns_(request.side_by_side ? 2 * image.columns : image.columns),
      file_(name_, watch) {}

difference_picture::~difference_picture() {
  pm_free(records_[0]);
  pm_free(records_[1]);
}

status difference_picture::start() {
  if (request_.side_by_side && image_.columns > INT32_MAX / 2) {
    return error(failure_kind::memory, "out of memory (a picture of two " +
                                           std::to_string(image_.columns) +
                                           "-pixel halves is too wide)");
  }
  // The order matters: the sink needs the open file's stream, and the encoder needs a sink with
  // its memory reserved.
  PLANEJOIN_TRY(file_.open());
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(columns_);
  sink_.emplace(file_.stream(), row_bytes,
                static_cast<std::uint64_t>(row_bytes) * image_.rows);
  PLANEJOIN_TRY(sink_->reserve());
  if (request_.side_by_side) {
    for (pixel*& records : records_) {
      PLANEJOIN_TRY(allocate_into(
          records, static_cast<std::size_t>(image_.columns), sizeof(pixel)));
    }
  }
  return encoder_.start(*sink_, request_.type, request_.effort, columns_,
                        image_.rows, 255);
}

void difference_picture::put_difference(std::uint8_t* out,
                                        const pair_samples& a,
                                        const pair_samples& b,
                                        int row) const {
  const int bits = image_.form.sample_bits;
  const int scale = request_.scale;
  const bool half_across = halves_columns(image_.form.chroma);
  // With chroma halved down, both luma rows read the pair's single chroma row, at index 0.
  const int chroma_row = halves_rows(image_.form.chroma) ? 0 : row;
  for (std::int32_t x = 0; x < image_.columns; ++x) {
    // With chroma halved across, columns 4 and 5 both read chroma sample 2.
    const std::size_t cx = half_across ? static_cast<std::size_t>(x) / 2
                                       : static_cast<std::size_t>(x);
    // Equal samples give 128. At 8 bits and scale 8, a luma sample 5 higher in `a` gives 128 + 40
    // = 168.
    const int grey = amplified(
        sample_at(a.luma[row], x, bits) - sample_at(b.luma[row], x, bits), bits,
        scale, 128, 0, 255);
    const int u = amplified(sample_at(a.u[chroma_row], cx, bits) -
                                sample_at(b.u[chroma_row], cx, bits),
                            bits, scale, 0, -128, 127);
    const int v = amplified(sample_at(a.v[chroma_row], cx, bits) -
                                sample_at(b.v[chroma_row], cx, bits),
                            bits, scale, 0, -128, 127);
    out[3 * x] = component(grey + rounded(red_from_v * v));
    // The two products are summed before rounding, so green is rounded once.
    out[3 * x + 1] =
        component(grey - rounded(green_from_u * u + green_from_v * v));
    out[3 * x + 2] = component(grey + rounded(blue_from_u * u));
  }
}

status difference_picture::put(const pair_samples& a,
                               const pair_samples& b,
                               int rows) {
  const std::size_t half_bytes = 3 * static_cast<std::size_t>(image_.columns);
  if (request_.side_by_side) {
    // The conversion works on two rows, so a single last row is passed as both; its second result
    // is not packed below.
    row_pair_buffers buffers{a.luma[0], rows > 1 ? a.luma[1] : a.luma[0],
                             a.u[0], a.v[0], image_.form.chroma};
    // Chroma that is not halved down has a row for each luma row, so the lower one is set
    // separately, again repeating the upper for a single row.
    if (!halves_rows(image_.form.chroma)) {
      buffers.chroma_u_bottom = rows > 1 ? a.u[1] : a.u[0];
      buffers.chroma_v_bottom = rows > 1 ? a.v[1] : a.v[0];
    }
    convert_row_pair_records(buffers, image_.columns, input_, records_[0],
                             records_[1]);
  }
  for (int r = 0; r < rows; ++r) {
    // The bytes asked for here must match those passed to sink_->put below, once both halves are
    // written.
    std::uint8_t* out = sink_->room(3 * static_cast<std::size_t>(columns_));
    if (request_.side_by_side) {
      pack_pixels(records_[r], static_cast<std::size_t>(image_.columns), out);
      out += half_bytes;
    }
    put_difference(out, a, b, r);
    sink_->put(3 * static_cast<std::size_t>(columns_));
    if (sink_->failed()) {
      return sink_->failure();
    }
  }
  return {};
}

status difference_picture::finish() {
  // The encoder may still have data to write, so it finishes into the sink before the file is
  // committed.
  PLANEJOIN_TRY(encoder_.finish(*sink_));
  return file_.commit(*sink_);
}

}  // namespace planejoin

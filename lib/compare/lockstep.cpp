/*
 * Reads the same frame of two inputs side by side, one row pair at a time, and sums how their
 * planes differ. Each input has its own input_rows, which hands out pointers to planar rows
 * whatever the chroma layout; frame_comparer feeds them to one plane_sums a plane and, where
 * asked, to a difference picture. After the last pair the totals become scores, and what the
 * readers fell short of is reported. Storage is reserved once before the first frame, and both
 * readers are restarted at the start of each comparison.
 */
#include "lib/compare/lockstep.hpp"

#include <cstring>
#include <optional>

#include "lib/run/sample_warnings.hpp"
#include "lib/source/chroma_split.hpp"
#include "lib/support/storage.hpp"

namespace planejoin {

namespace {

// Blocks of 64 KiB of every plane, chroma too (the conversion reads a
// fourth of that of each chroma plane): two inputs read at once make twice
// the reads, and fewer of them for the chroma took a fifth off the time of
// a comparison of PSNR alone; larger blocks fall out of the processor's
// cache before they are summed (bench/compare_speed.py).
constexpr std::size_t compare_read_block = std::size_t{64} * 1024;

// Chroma halved vertically has one row for two luma rows; any other form has one for each.
int chroma_rows_of_pair(const image_geometry& image) {
  return halves_rows(image.form.chroma) ? 1 : 2;
}

}  // namespace

input_rows::input_rows(const image_geometry& image)
    : image_(image),
      // Samples a plane does not give come out as the conversion's do:
      // luma 0, neutral chroma.
      y_(2 * image.luma_row_bytes,
         image.pairs,
         image.luma_bytes,
         0,
         compare_read_block,
         image.form.sample_bits,
         image.form.high_bits),
      u_(chroma_reader_unit(image, 0),
         chroma_reader_units(image, 0),
         chroma_reader_extent(image, 0),
         neutral_chroma(image.form.sample_bits),
         compare_read_block,
         image.form.sample_bits,
         image.form.high_bits),
      v_(chroma_reader_unit(image, 1),
         chroma_reader_units(image, 1),
         chroma_reader_extent(image, 1),
         neutral_chroma(image.form.sample_bits),
         compare_read_block,
         image.form.sample_bits,
         image.form.high_bits) {}

input_rows::~input_rows() {
  pm_free(split_);
}

status input_rows::reserve() {
  PLANEJOIN_TRY(y_.reserve());
  PLANEJOIN_TRY(u_.reserve());
  PLANEJOIN_TRY(v_.reserve());
  // Room for one chroma unit taken apart, U and V each as long as the unit's share of one plane.
  // Planar chroma needs none, as its rows are handed out straight from the readers.
  if (chroma_interleaved(image_) && image_.pairs > 0) {
    PLANEJOIN_TRY(allocate_into(split_, 2 * image_.chroma_unit_bytes, 1));
  }
  return {};
}

pair_samples input_rows::next(const run_input& input) {
  // The readers advance by one unit a call, so one call here consumes one row pair of every stream
  // it reads.
  const std::uint8_t* luma = y_.next(input.y.stream);
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  const int chroma_rows = chroma_rows_of_pair(image_);
  if (!chroma_interleaved(image_)) {
    u = u_.next(input.u.stream);
    v = v_.next(input.v.stream);
  } else {
    // Both components come from the U stream here, and split_chroma_unit sets u and v to the
    // separated rows. The V reader is not advanced, and input.v is not touched.
    split_chroma_unit(image_, u_.next(input.u.stream), split_, u, v);
  }
  // With one chroma row the offset is 0, so both row pointers name the same row and none points
  // past the unit.
  const std::size_t second = chroma_rows > 1 ? image_.chroma_row_bytes : 0;
  return {
      {luma, luma + image_.luma_row_bytes}, {u, u + second}, {v, v + second}};
}

plane_read_report input_rows::report() const {
  return {y_.shortfall(), u_.shortfall(), v_.shortfall()};
}

void input_rows::restart() {
  y_.restart();
  u_.restart();
  v_.restart();
}

// Each input's reader gets its own geometry, so the layouts may differ, but the width, depth, pair
// count and chroma rows used for the sums come from the first image alone. Both images must
// therefore agree in these.
frame_comparer::frame_comparer(const image_geometry& image,
                               const image_geometry& b_image,
                               const frame_settings& settings)
    : image_(image), settings_(settings), rows_a_(image), rows_b_(b_image) {
  const bool half_across = halves_columns(image.form.chroma);
  // An odd width rounds up: 5 luma columns have 3 chroma columns when halved.
  const auto chroma_columns = static_cast<std::size_t>(
      half_across ? (image.columns + 1) / 2 : image.columns);
  const int bits = image.form.sample_bits;
  planes_[0] = std::make_unique<plane_sums>(
      static_cast<std::size_t>(image.columns), bits, settings.metrics);
  for (int c = 1; c < 3; ++c) {
    planes_[c] =
        std::make_unique<plane_sums>(chroma_columns, bits, settings.metrics);
  }
}

status frame_comparer::reserve() {
  PLANEJOIN_TRY(rows_a_.reserve());
  PLANEJOIN_TRY(rows_b_.reserve());
  for (const auto& plane : planes_) {
    PLANEJOIN_TRY(plane->reserve());
  }
  return {};
}

result<frame_scores> frame_comparer::compare(
    std::uint64_t frame,
    run_input& a,
    const conversion_request& a_request,
    run_input& b,
    const conversion_request& b_request,
    observer& watch) {
  input_rows& rows_a = rows_a_;
  input_rows& rows_b = rows_b_;
  rows_a.restart();
  rows_b.restart();
  std::optional<difference_picture> picture;
  if (settings_.picture != nullptr) {
    picture.emplace(settings_.picture->name(frame), *settings_.picture, image_,
                    settings_.input_conversion, watch);
    PLANEJOIN_TRY(picture->start());
  }
  const compare_sum_kernels& sums = *settings_.sums;
  const int chroma_rows = chroma_rows_of_pair(image_);
  for (std::uint64_t pair = 0; pair < image_.pairs; ++pair) {
    const pair_samples pa = rows_a.next(a);
    const pair_samples pb = rows_b.next(b);
    // Five luma rows make three pairs, the last with one real row; its second row pointer must not
    // be summed.
    const int luma_rows =
        pair + 1 == image_.pairs && image_.single_last_row ? 1 : 2;
    for (int r = 0; r < luma_rows; ++r) {
      planes_[0]->add_row(pa.luma[r], pb.luma[r], sums);
    }
    // The smaller count covers both cases: halved chroma gives one row a pair, and full-height
    // chroma gives two, but only one in a last pair with a single luma row.
    for (int r = 0; r < std::min(chroma_rows, luma_rows); ++r) {
      planes_[1]->add_row(pa.u[r], pb.u[r], sums);
      planes_[2]->add_row(pa.v[r], pb.v[r], sums);
    }
    if (picture) {
      PLANEJOIN_TRY(picture->put(pa, pb, luma_rows));
    }
  }
  if (picture) {
    PLANEJOIN_TRY(picture->finish());
  }
  // finish also clears each plane's sums, so the next frame starts from zero with the same
  // storage.
  const plane_totals totals[3] = {planes_[0]->finish(sums),
                                  planes_[1]->finish(sums),
                                  planes_[2]->finish(sums)};
  frame_scores scores =
      scores_of(totals, image_.form.sample_bits, settings_.metrics);
  scores.frame = frame;
  // Each input is checked in a statement of its own: joined directly by ||, a shortfall in the
  // first would skip the warnings about the second.
  const bool a_incomplete =
      warn_about_samples(a, a_request, rows_a.report(), watch);
  const bool b_incomplete =
      warn_about_samples(b, b_request, rows_b.report(), watch);
  scores.incomplete = a_incomplete || b_incomplete;
  return scores;
}

}  // namespace planejoin

#ifndef PLANEJOIN_LIB_COMPARE_LOCKSTEP_HPP
#define PLANEJOIN_LIB_COMPARE_LOCKSTEP_HPP

#include <cstdint>
#include <memory>

#include "lib/compare/difference_picture.hpp"
#include "lib/compare/frame_scores.hpp"
#include "lib/compare/plane_sums.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/input.hpp"
#include "lib/source/plane_reader.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// One input's planes of one frame, a row pair at a time, through the plane
// readers the conversion reads with (blocks of the same size, read in turn),
// each pair's chroma planar whatever the form: interleaved chroma is split
// into rows of U and V.
class input_rows {
 public:
  explicit input_rows(const image_geometry& image);
  ~input_rows();
  input_rows(const input_rows&) = delete;
  input_rows& operator=(const input_rows&) = delete;

  status reserve();

  // The next row pair of the input's streams (those find_frame put at the
  // frame), valid until the next call.
  pair_samples next(const run_input& input);

  // What the planes failed to deliver.
  plane_read_report report() const;

  // The planes from their first row again, for another frame.
  void restart();

 private:
  image_geometry image_;
  plane_reader y_;
  plane_reader u_;
  plane_reader v_;
  std::uint8_t* split_ = nullptr;  // interleaved chroma, U and V apart
};

// What a comparison takes of each frame, besides the inputs.
struct frame_settings {
  metric_choice metrics;
  const compare_sum_kernels* sums;
  const picture_request* picture;  // null: no picture
  conversion input_conversion;     // of INPUT's side of a picture
};

// The memory one comparison of frames keeps from frame to frame, asked for
// once: each input's readers (their blocks stay warm in the cache, and the
// system is asked for no new pages each frame) and the planes' sums.
class frame_comparer {
 public:
  frame_comparer(const image_geometry& a_image,
                 const image_geometry& b_image,
                 const frame_settings& settings);
  status reserve();

  // Frame `frame` of both inputs, their streams at it (left where the
  // frame ends): its scores, the
  // difference picture written where one is asked for, and what the samples
  // read say of each input said to `watch` (whose temporary files are the
  // picture's).
  result<frame_scores> compare(std::uint64_t frame,
                               run_input& a,
                               const conversion_request& a_request,
                               run_input& b,
                               const conversion_request& b_request,
                               observer& watch);

 private:
  image_geometry image_;
  frame_settings settings_;
  input_rows rows_a_;
  input_rows rows_b_;
  std::unique_ptr<plane_sums> planes_[3];
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_LOCKSTEP_HPP

#ifndef PLANEJOIN_LIB_COMPARE_COMPARISON_HPP
#define PLANEJOIN_LIB_COMPARE_COMPARISON_HPP

#include <cstdint>
#include <optional>

#include "lib/compare/difference_picture.hpp"
#include "lib/compare/frame_scores.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// How far apart two inputs are, frame by frame: INPUT, as a request opens
// it, and OTHER, read in lockstep in the same form, size and frames (its own
// where a Y4M header gives them, which must agree).

struct comparison_request {
  const char* other = nullptr;  // OTHER as named: a base name, a file, -
  // The frames, from `first` to `last` (to the end of the inputs where none
  // is given; of both, which must end together).
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  metric_choice metrics;
  picture_request picture;  // no name: no picture
  // Frames compared at once, each on a thread of its own (regular files
  // only: a pipe's frames are compared in turn as they come).
  int jobs = 1;
  const conversion_path* path = nullptr;  // whose sums the comparison runs
};

// What the caller is told as the comparison goes.
class comparison_listener {
 public:
  // Each frame's scores, in frame order, on the caller's thread (between
  // the warnings of its samples, said to the observer before it).
  virtual void frame_compared(const frame_scores& scores) = 0;
  // The temporary file of the picture that job `job` (0 up to the jobs)
  // is writing, or null once it is gone or under its name; from the job's
  // own thread.
  virtual void temporary_file(int job, const char* path) {
    (void)job;
    (void)path;
  }

 protected:
  ~comparison_listener() = default;
};

struct comparison_end {
  std::uint64_t frames = 0;  // compared
  bool incomplete = false;   // a plane came short, or the like
};

// Compares INPUT (opened by open_input from `input_request`, its odd-size
// layout settled, `input` its geometry) with OTHER, frame by frame. A size,
// form or frame count of OTHER that is not INPUT's fails naming both, in one
// line; frames asked for that the inputs do not hold fail as a conversion's
// do. Warnings of each frame's samples go to `watch`, in frame order.
result<comparison_end> compare_inputs(const conversion_request& input_request,
                                      run_input& input,
                                      const image_geometry& image,
                                      const comparison_request& request,
                                      observer& watch,
                                      comparison_listener& listener);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_COMPARE_COMPARISON_HPP

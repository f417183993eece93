#include "app/frame_end.hpp"

#include "app/reading_setting.hpp"
#include "app/run_end.hpp"
#include "lib/run/convert_frame.hpp"

namespace planejoin {

void end_frame(const run_decision& d,
               run_input& input,
               const image_geometry& image,
               const conversion_path& path,
               bool one_of_many) {
  program_observer watch;
  const result<frame_outcome> outcome = convert_frame(
      d, d, input, image, path, plane_reading_setting(), one_of_many, watch);
  if (!outcome) {
    pm_fatal_failure(outcome.failure());
  }
  // A pipe this process shares with the run of many frames is closed here,
  // as every stream of a process that ends: the stream's end puts the
  // pipe's file back where this frame left it.
  close_input(input);
  pm_exit(outcome->incomplete ? exit_image_incomplete : exit_image_written);
}

}  // namespace planejoin

#ifndef PLANEJOIN_APP_FRAME_RUNS_HPP
#define PLANEJOIN_APP_FRAME_RUNS_HPP

#include "app/run_decision.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// Many frames of one input (--frame=A-B or all), each converted by a
// process of its own into its own file, whole or not at all, at most
// --jobs of them at once (one per processor by default). Regular files are
// found afresh by each frame's process, from `asked` (the decision as the
// command line gave it); a pipe's frames are read here in turn, each handed
// to its process in memory. A frame that fails is named in its messages and
// leaves no file; the others go on. The run ends with the worst status of
// its frames (1 before 2 before 0), and with status 1 where the range asks
// for frames the input does not hold, once those it holds are written.
[[noreturn]] void run_frames(const run_decision& asked,
                             const run_decision& decision,
                             run_input& input,
                             const image_geometry& image,
                             const conversion_path& path);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_FRAME_RUNS_HPP

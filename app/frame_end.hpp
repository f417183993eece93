#ifndef PLANEJOIN_APP_FRAME_END_HPP
#define PLANEJOIN_APP_FRAME_END_HPP

#include "app/run_decision.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"

namespace planejoin {

// One frame's conversion, its input found, and the end of the process with
// its status: its messages said, a failure's among them. As one of many
// frames it leaves out what holds for them all, which the run of them says
// once.
[[noreturn]] void end_frame(const run_decision& decision,
                            run_input& input,
                            const image_geometry& image,
                            const conversion_path& path,
                            bool one_of_many);

}  // namespace planejoin

#endif  // PLANEJOIN_APP_FRAME_END_HPP

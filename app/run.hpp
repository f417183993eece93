#ifndef PLANEJOIN_APP_RUN_HPP
#define PLANEJOIN_APP_RUN_HPP

#include "app/command_line.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"

// The whole run, from the command line to the end of the process, with the
// row pairs converted on `fastest` or the slower path PLANEJOIN_MAX_PATH
// names (the program passes the fastest this processor runs; the tests pass
// each in turn).
[[noreturn]] void run(int argc, char** argv, const conversion_path& fastest);

// One frame's conversion, its input found, and the end of the process with
// its status: its messages said, a failure's among them. As one of many
// frames it leaves out what holds for them all, which the run of them says
// once.
[[noreturn]] void end_frame(const run_decision& decision,
                            run_input& input,
                            const image_geometry& image,
                            const conversion_path& path,
                            bool one_of_many);

#endif  // PLANEJOIN_APP_RUN_HPP

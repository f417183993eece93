#ifndef PLANEJOIN_APP_RUN_HPP
#define PLANEJOIN_APP_RUN_HPP

#include "app/command_line.hpp"
#include "lib/form/image_geometry.hpp"
#include "lib/source/input_files.hpp"
#include "lib/stages/conversion_path.hpp"

// The whole run, from the command line to the end of the process, with the
// row pairs converted on `fastest` or the slower path PLANEJOIN_MAX_PATH
// names (the program passes the fastest this processor runs; the tests pass
// each in turn).
[[noreturn]] void run(int argc, char** argv, const conversion_path& fastest);

// One frame's conversion, its input found: the image to standard output or
// its file, every warning, and the end of the process with the run's
// status. As one of many frames it leaves out what holds for them all,
// which the run of them says once:
[[noreturn]] void convert_frame(const run_decision& decision,
                                run_input& input,
                                const image_geometry& image,
                                const conversion_path& path,
                                bool one_of_many);
// the odd-size warnings,
void warn_about_odd_size(bool odd_width, bool odd_height);
// and, where the files are longer than the frame asked for but no whole
// number of frames, what would use them whole.
void hint_at_whole_frames(const run_input& input, const run_decision& decision);

#endif  // PLANEJOIN_APP_RUN_HPP

#ifndef PLANEJOIN_LIB_RUN_FRAME_CHECKS_HPP
#define PLANEJOIN_LIB_RUN_FRAME_CHECKS_HPP

#include "lib/form/image_geometry.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/input.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// What the input's files say before a frame is converted.

// Plane files that hold no byte at all (a recipe's ffmpeg step that found
// no frame) are nothing to convert: refused, as a one-file input of no
// byte is. Pipes are asked for a byte, which is put back.
status refuse_empty_planes(run_input& input,
                           const conversion_request& request,
                           const image_geometry& image);

// Plane files, or one file of raw frames, of an odd size as most tools
// write them (luma rows of W samples, chroma rounded up), which hold whole
// frames so and none of the crop layout, are read so, and the conversion
// says it on a line of its own. Where the sizes fit the crop layout, or
// say nothing (a pipe), or the layout is given (or a Y4M header's), it
// stays as it is.
void read_odd_sizes_as_the_files_hold_them(const run_input& input,
                                           conversion_request& request,
                                           observer& watch);

// The odd-size warnings.
void warn_about_odd_size(bool odd_width, bool odd_height, observer& watch);

// Where the files are longer than the frame asked for but no whole number
// of frames, what would use them whole, on a warning line of its own.
void hint_at_whole_frames(const run_input& input,
                          const conversion_request& request,
                          observer& watch);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_RUN_FRAME_CHECKS_HPP

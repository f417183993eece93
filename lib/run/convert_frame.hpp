#ifndef PLANEJOIN_LIB_RUN_CONVERT_FRAME_HPP
#define PLANEJOIN_LIB_RUN_CONVERT_FRAME_HPP

#include <cstdio>

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/sinks/output_request.hpp"
#include "lib/source/input.hpp"
#include "lib/stages/conversion_path.hpp"
#include "planejoin/error.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// How a converted frame came out: whole, or incomplete (a plane came short
// or unreadable, samples above their depth or of another form than given:
// the image is written, but not all the files were meant to hold).
struct frame_outcome {
  bool incomplete = false;
};

// One frame's conversion, its input found: the image into the output's
// file whole or not at all, or into `stream` (closed with the image), as
// PPM or PNG; every warning said to `watch` where it belongs. As one of
// many frames it leaves out what holds for them all (the odd-size
// warnings, and the whole frames the files would fit), which the caller
// of them says once.
result<frame_outcome> convert_frame(const conversion_request& request,
                                    const output_request& output,
                                    run_input& input,
                                    const image_geometry& image,
                                    const conversion_path& path,
                                    plane_reading reading,
                                    bool one_of_many,
                                    observer& watch,
                                    std::FILE* stream = stdout);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_RUN_CONVERT_FRAME_HPP

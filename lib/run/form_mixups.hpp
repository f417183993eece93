#ifndef PLANEJOIN_LIB_RUN_FORM_MIXUPS_HPP
#define PLANEJOIN_LIB_RUN_FORM_MIXUPS_HPP

#include "lib/form/image_geometry.hpp"
#include "lib/pipeline/convert_planes.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/input.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// What the planes' first bytes say of the form and size given, where they
// say the files hold another: two-byte samples read as one-byte ones, one
// plane of chroma pairs read as two planes and the reverse, rows that
// match at another width. Each rule looks for what no picture of the form
// given has, and at most one line is said, with the form or size that
// fits; true where it was (the image, though converted as asked, is then
// not the picture). For raw planes whose frame came whole, where the depth
// rules said nothing. (Which of U and V comes first in a plane of pairs,
// nv12 or nv21, no rule tells: only what the colours mean does.)
bool warn_about_mixups(const run_input& input,
                       const conversion_request& request,
                       const image_geometry& image,
                       const planes_seen& seen,
                       observer& watch);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_RUN_FORM_MIXUPS_HPP

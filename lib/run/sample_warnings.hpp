#ifndef PLANEJOIN_LIB_RUN_SAMPLE_WARNINGS_HPP
#define PLANEJOIN_LIB_RUN_SAMPLE_WARNINGS_HPP

#include "lib/pipeline/convert_planes.hpp"
#include "lib/request/conversion_request.hpp"
#include "lib/source/input.hpp"
#include "planejoin/observer.hpp"

namespace planejoin {

// What the planes read for one frame say about the frame, once its image
// is out: planes that came short or unreadable, samples above their depth,
// samples that look like another form's, each said once per plane file.
// True where the image, though written, does not show all the files were
// meant to hold (the conversion is then incomplete).
bool warn_about_samples(const run_input& input,
                        const conversion_request& request,
                        const plane_read_report& report,
                        observer& watch);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_RUN_SAMPLE_WARNINGS_HPP

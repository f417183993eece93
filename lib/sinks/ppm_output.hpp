#ifndef PLANEJOIN_LIB_SINKS_PPM_OUTPUT_HPP
#define PLANEJOIN_LIB_SINKS_PPM_OUTPUT_HPP

#include <cstddef>

#include "lib/sinks/pixel.hpp"
#include "lib/sinks/ppm_sink.hpp"

namespace planejoin {

// The image is the raw form: maxval 255 and one byte per component, or a
// larger maxval (up to 65535) and two bytes per component, most
// significant first.
inline constexpr int ppm_maxval = 255;

// ppm_writeppmrow packs this many pixels at a time into the sink's room.
inline constexpr std::size_t ppm_row_piece_pixels = 2048;

// Writes the raw PPM header into the sink. When the sink's stream is a
// pipe, it is first widened as far as the system lets an unprivileged
// process, so the image crosses it in fewer, larger writes.
void ppm_writeppminit(ppm_sink& out,
                      int cols,
                      int rows,
                      int maxval = ppm_maxval);

// Packs the first `cols` pixels of `row` into the sink as the next image
// row, red, green, blue: a byte each at maxval 255 and below, two above.
void ppm_writeppmrow(ppm_sink& out,
                     const pixel* row,
                     int cols,
                     int maxval = ppm_maxval);

// Hands what the sink holds to its stream and closes the stream: the
// sink's first failure, or a write error that shows only now.
status pm_close(ppm_sink& out);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_SINKS_PPM_OUTPUT_HPP

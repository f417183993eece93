#ifndef PLANEJOIN_CONVERT_CONVERT_PLANES_HPP
#define PLANEJOIN_CONVERT_CONVERT_PLANES_HPP

#include <cstdint>
#include <cstdio>

#include "convert/plane_input.hpp"
#include "convert/row_pair.hpp"

// What each plane file failed to deliver during a run.
struct plane_read_report {
  plane_shortfall y;
  plane_shortfall u;
  plane_shortfall v;
};

// Reads the planes two image rows at a time and writes every one of the
// even_height rows of even_width pixels to `out` (the header is already
// there). Short or unreadable planes do not shorten the image: rows keep
// their earlier samples (black before the first read), and the report says
// what was missing.
plane_read_report convert_planes(std::FILE* y_plane,
                                 std::FILE* u_plane,
                                 std::FILE* v_plane,
                                 std::int32_t width,
                                 std::int32_t height,
                                 int ccir601,
                                 std::FILE* out);

#endif  // PLANEJOIN_CONVERT_CONVERT_PLANES_HPP

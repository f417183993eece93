#ifndef PLANEJOIN_LIB_STAGES_HDR_CURVES_HPP
#define PLANEJOIN_LIB_STAGES_HDR_CURVES_HPP

// The transfer functions in double precision, as the HDR stages' scalar
// references compute them; the numbers of one conversion; and the tables
// of piecewise polynomials that the vector stages evaluate in floats.

#include <cstdint>

#include "lib/request/hdr_request.hpp"
#include "lib/stages/conversion.hpp"
#include "lib/stages/hdr_numbers.hpp"

namespace planejoin {

// PQ's EOTF: a code value 0..1 to light 0..1 (of 10000 cd/m²), and its
// inverse.
double pq_to_light(double code);
double pq_of_light(double light);
// HLG's inverse OETF: a code value 0..1 to scene light 0..1.
double hlg_to_scene(double code);
// The sRGB curve (IEC 61966-2-1): linear 0..1 to its code value 0..1.
double srgb_of_linear(double linear);
// BT.2390's Hermite spline above the knee `knee`, towards `max_lum`, at a
// normalised code value e (knee < e <= 1).
double bt2390_spline(double e, double knee, double max_lum);

// The numbers of a conversion of `bits`-bit samples with `matrix` (in
// studio range or not) into a picture of `output_bits`, from `request`,
// the deep conversion `terms` (at 16 bits a component) standing for the
// interpolated chroma's terms.
hdr_numbers settle_hdr(const hdr_request& request,
                       const matrix_standard& matrix,
                       bool studio_range,
                       std::int32_t bits,
                       std::int32_t output_bits,
                       const deep_numbers& terms);

// The 3x3 matrix from `primaries` to BT.709's in linear light (both with
// D65's white), row by row.
void gamut_to_bt709(colour_primaries primaries, double out[9]);

// The float forms' tables. A segmented curve is `segments` polynomials of
// `degree` over equal parts of 0..1, each in the place t (0..1) within its
// part, coefficient k of segment s at coefficients[k][s]; the rows are
// padded to the widest vector (64 floats) for whole-vector loads. Each
// polynomial interpolates the double-precision curve at Chebyshev nodes.
inline constexpr int curve_segments = 8;
inline constexpr int curve_degree = 6;
inline constexpr int table_lanes = 64;

struct segmented_curve {
  alignas(64) float coefficients[curve_degree + 1][table_lanes];
};

struct hdr_curve_tables {
  segmented_curve pq;   // pq_to_light
  segmented_curve hlg;  // hlg_to_scene: exactly e^2 / 3 below 1/2
  // The sRGB curve's power x^(1/2.4) for x = m 2^e (m in 1..2, e from -9
  // to -1): a polynomial in m - 1 times the octave's factor 1.055
  // 2^(e/2.4), at index e + 9.
  float srgb_power[curve_degree + 1];
  alignas(64) float srgb_octave[table_lanes];
  // log2(m) for m in 0.75..1.5, a polynomial in m - 1, and 2^f for f in
  // -0.5..0.5, for HLG's powers.
  float log2_poly[9];
  float exp2_poly[8];
};

// Made once, then only read.
const hdr_curve_tables& hdr_curves();

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_HDR_CURVES_HPP

#ifndef PLANEJOIN_LIB_STAGES_HDR_NUMBERS_HPP
#define PLANEJOIN_LIB_STAGES_HDR_NUMBERS_HPP

// The numbers of one conversion of HDR planes into an SDR picture, worked
// out once from the request (settle_hdr in hdr_curves.cpp), which every
// HDR stage reads: plain data, as the vector kernels include it.
//
// The picture is made in this order (docs/hdr.md):
//   1. Y'CbCr to R'G'B' with the matrix's real-number factors, limited to
//      0..1 (the signal);
//   2. to display light in cd/m²: PQ's EOTF, or HLG's inverse OETF and
//      BT.2100's OOTF at the peak;
//   3. BT.2390's EETF on the largest of R, G and B in PQ code (or nothing,
//      for clip), each component scaled by the mapped largest over the
//      largest;
//   4. to BT.709's primaries in linear light, limited to 0..white (the
//      light);
//   5. divided by white, encoded with the sRGB curve and rounded at the
//      image's depth.
// The rows between the stages are floats for an 8-bit picture and doubles
// for a deeper one (`wide`): the vector forms keep every component within
// one level of the double-precision pipeline either way.

#include <cstdint>

#include "lib/request/hdr_request.hpp"

namespace planejoin {

// The deepest picture the stages make in floats.
inline constexpr std::int32_t hdr_float_most_bits = 8;

constexpr bool hdr_rows_wide(std::int32_t output_bits) {
  return output_bits > hdr_float_most_bits;
}

// PQ (SMPTE ST 2084) and HLG (ARIB STD-B67, BT.2100) constants.
inline constexpr double pq_m1 = 2610.0 / 16384;
inline constexpr double pq_m2 = 2523.0 / 32;
inline constexpr double pq_c1 = 3424.0 / 4096;
inline constexpr double pq_c2 = 2413.0 / 128;
inline constexpr double pq_c3 = 2392.0 / 128;
inline constexpr double pq_peak_light = 10000;  // cd/m² at code 1
inline constexpr double hlg_a = 0.17883277;
inline constexpr double hlg_b = 1 - 4 * hlg_a;
inline constexpr double hlg_c = 0.55991072952956202;  // 0.5 - a ln(4a)
// BT.2020's luma weights, from which HLG's OOTF takes scene luminance.
inline constexpr double hlg_weights[3] = {0.2627, 0.6780, 0.0593};

struct hdr_numbers {
  transfer_function transfer = transfer_function::bt709;
  tone_mapping tone = tone_mapping::bt2390;
  bool wide = false;  // rows of doubles, not floats
  std::int32_t output_bits = 8;

  // Step 1 from samples: Y' = Y * luma_scale + luma_offset, C' = (C -
  // centre) * chroma_scale, R' = Y' + red_v V', G' = Y' + green_u U' +
  // green_v V', B' = Y' + blue_u U'.
  double luma_scale = 0;
  double luma_offset = 0;
  double chroma_scale = 0;
  std::int32_t centre = 0;
  double red_v = 0;
  double green_u = 0;
  double green_v = 0;
  double blue_u = 0;
  // Step 1 from the deep conversion's terms (interpolated chroma), whose
  // sums are in 2^-K of a level of `term_largest` and carry a rounding
  // half: (luma term + chroma term - term_half) * term_unit.
  double term_unit = 0;
  std::int32_t term_half = 0;

  // Steps 2 to 5.
  double peak = 0;       // cd/m²: the source's, or HLG's display peak Lw
  double white = 0;      // cd/m²: SDR white
  double gamut[9] = {};  // source RGB to BT.709 RGB, row by row
  // BT.2390 in PQ code: PQ(0), PQ(peak) - PQ(0), the knee KS (limited to
  // 0..1; 1 where the peak is no brighter than white) and the target's
  // normalised largest (maxLum).
  double pq_black = 0;
  double pq_range = 1;
  double knee = 1;
  double max_lum = 1;
  // HLG's system gamma less one.
  double hlg_gamma_less_one = 0;
};

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_HDR_NUMBERS_HPP

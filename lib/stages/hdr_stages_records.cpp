// The HDR stages' scalar references, in double precision, the rows between
// them of the numbers' precision.

#include <algorithm>
#include <cmath>

#include "lib/stages/hdr_curves.hpp"
#include "lib/stages/hdr_stages.hpp"
#include "lib/stages/term_mixing.hpp"

namespace planejoin {

namespace {

// Element i of one plane of a row, of floats or doubles.
double read(const void* plane, bool wide, std::int32_t i) {
  // The plane pointer carries no element type, so `wide` has to be the value the row was written
  // with; a mismatch would read the wrong bytes as numbers. Floats widen to double exactly.
  return wide ? static_cast<const double*>(plane)[i]
              : static_cast<const float*>(plane)[i];
}

void write(void* plane, bool wide, std::int32_t i, double value) {
  if (wide) {
    static_cast<double*>(plane)[i] = value;
  } else {
    static_cast<float*>(plane)[i] = static_cast<float>(value);
  }
}

// The limit to 0..1 is applied before the value is stored, since the matrix can take a component
// below 0 or above 1 and the tone-mapping stage feeds these values to curves defined on 0..1.
void write_pixel(const hdr_rows& out,
                 bool wide,
                 std::int32_t i,
                 const double (&c)[3]) {
  write(out.red, wide, i, std::clamp(c[0], 0.0, 1.0));
  write(out.green, wide, i, std::clamp(c[1], 0.0, 1.0));
  write(out.blue, wide, i, std::clamp(c[2], 0.0, 1.0));
}

}  // namespace

void hdr_signal_of_samples_records(const std::uint8_t* luma,
                                   const std::uint8_t* u,
                                   const std::uint8_t* v,
                                   std::int32_t sample_bytes,
                                   std::int32_t columns,
                                   std::int32_t chroma_shift,
                                   const hdr_numbers& n,
                                   const hdr_rows& out) {
  for (std::int32_t x = 0; x < columns; ++x) {
    // The shift picks the nearest sample without mixing: with `chroma_shift` 1, pixels 4 and 5
    // both take sample 2.
    const std::int32_t j = x >> chroma_shift;
    const double y =
        sample_at(luma, sample_bytes, x) * n.luma_scale + n.luma_offset;
    const double cu =
        (sample_at(u, sample_bytes, j) - n.centre) * n.chroma_scale;
    const double cv =
        (sample_at(v, sample_bytes, j) - n.centre) * n.chroma_scale;
    const double c[3] = {y + n.red_v * cv, y + n.green_u * cu + n.green_v * cv,
                         y + n.blue_u * cu};
    write_pixel(out, n.wide, x, c);
  }
}

void hdr_signal_of_terms_records(const std::uint8_t* luma,
                                 std::int32_t sample_bytes,
                                 std::int32_t columns,
                                 const const_term_row rows[3],
                                 const chroma_taps& taps,
                                 const deep_numbers& terms,
                                 const hdr_numbers& n,
                                 const hdr_rows& out) {
  // Joins the factor's whole and 16-bit fractional parts into one real number: high 3 and low
  // 32768 give 3.5. The luma product therefore keeps its fraction instead of being floored as in
  // the integer conversion.
  const double luma_factor =
      terms.luma.high + terms.luma.low / 65536.0;  // in 2^-K a sample
  for (std::int32_t x = 0; x < columns; ++x) {
    const double l = sample_at(luma, sample_bytes, x) * luma_factor;
    const std::int64_t t[3] = {
        mixed_terms(rows, taps, &const_term_row::red, x),
        mixed_terms(rows, taps, &const_term_row::green, x),
        mixed_terms(rows, taps, &const_term_row::blue, x)};
    double c[3];
    for (int k = 0; k < 3; ++k) {
      // The half only serves a conversion that ends in a rounding shift. Nothing is cut here, so
      // it is taken out again before the unit brings the sum to the 0..1 signal.
      c[k] = (l + static_cast<double>(t[k] - n.term_half)) * n.term_unit;
    }
    write_pixel(out, n.wide, x, c);
  }
}

void hdr_tone_map_records(const const_hdr_rows& in,
                          std::int32_t columns,
                          const hdr_numbers& n,
                          const hdr_rows& out) {
  for (std::int32_t x = 0; x < columns; ++x) {
    const double e[3] = {read(in.red, n.wide, x), read(in.green, n.wide, x),
                         read(in.blue, n.wide, x)};
    // Display light, cd/m².
    double light[3];
    // Every transfer other than HLG takes the PQ branch below.
    if (n.transfer == transfer_function::hlg) {
      double scene[3];
      for (int k = 0; k < 3; ++k) {
        scene[k] = hlg_to_scene(e[k]);
      }
      const double ys = hlg_weights[0] * scene[0] + hlg_weights[1] * scene[1] +
                        hlg_weights[2] * scene[2];
      // The gain multiplies all three components alike, so their ratios survive. With a peak of
      // 1000 and an exponent of 0.2, a grey of scene light 0.5 has ys 0.5, a gain of about 871 and
      // a light of about 435. Black is kept apart because a negative exponent would make the power
      // infinite, and infinity times 0 is not a number.
      const double gain =
          ys > 0 ? n.peak * std::pow(ys, n.hlg_gamma_less_one) : 0;
      for (int k = 0; k < 3; ++k) {
        light[k] = gain * scene[k];
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        light[k] = pq_peak_light * pq_to_light(e[k]);
      }
    }
    double scale = 1;
    if (n.tone == tone_mapping::bt2390) {
      const double largest = std::max({light[0], light[1], light[2]});
      // PQ rises steadily, so its largest code belongs to the largest light and no inverse is
      // needed. HLG light has been through the gain, so its PQ code has to be worked out from the
      // light itself.
      const double code = n.transfer == transfer_function::pq
                              ? std::max({e[0], e[1], e[2]})
                              : pq_of_light(largest / pq_peak_light);
      // Places the code between black (0) and the source's peak (1); a pixel brighter than the
      // stated peak comes out above 1.
      const double e1 = (code - n.pq_black) / n.pq_range;
      // Light above the peak held at the peak; the spline above the knee.
      if (e1 > std::min(n.knee, 1.0) && largest > 0) {
        // With a knee of 1 the spline is never used, but light past the peak is still brought
        // down: for a peak of 100 and a largest component of 400, `held` and `mapped` are 1 and
        // the scale is 0.25.
        const double held = std::min(e1, 1.0);
        const double mapped =
            held > n.knee ? bt2390_spline(held, n.knee, n.max_lum) : held;
        // Undoes the normalisation, turns the mapped code back into cd/m² and divides by the old
        // largest, which the test above has shown to be above 0.
        scale = pq_peak_light * pq_to_light(mapped * n.pq_range + n.pq_black) /
                largest;
      }
    }
    // The matrix is linear, so applying the common scale after it gives the same light as scaling
    // the source components first.
    const double* m = n.gamut;
    const double c[3] = {
        scale * (m[0] * light[0] + m[1] * light[1] + m[2] * light[2]),
        scale * (m[3] * light[0] + m[4] * light[1] + m[5] * light[2]),
        scale * (m[6] * light[0] + m[7] * light[1] + m[8] * light[2])};
    // Colours outside BT.709 give negative components, which become 0. With a scale of 1, as for
    // clip, this limit is also what cuts highlights at white.
    write(out.red, n.wide, x, std::clamp(c[0], 0.0, n.white));
    write(out.green, n.wide, x, std::clamp(c[1], 0.0, n.white));
    write(out.blue, n.wide, x, std::clamp(c[2], 0.0, n.white));
  }
}

void hdr_encode_records(const const_hdr_rows& in,
                        std::int32_t columns,
                        const hdr_numbers& n,
                        std::uint8_t* out) {
  const double largest = std::ldexp(1.0, n.output_bits) - 1;
  const bool two_bytes = n.output_bits > 8;
  const void* planes[3] = {in.red, in.green, in.blue};
  for (std::int32_t x = 0; x < columns; ++x) {
    for (const void* plane : planes) {
      // Limited again after the division: in a row of floats, white itself may have been rounded
      // slightly up, which would give a quotient just above 1.
      const double linear =
          std::clamp(read(plane, n.wide, x) / n.white, 0.0, 1.0);
      // Adding a half before the floor rounds to the nearest level. At 8 bits, 1.0 gives
      // floor(255.5) = 255, so the top level is not exceeded; at 10 bits the top level 1023 is
      // stored as bytes 3 and 255.
      const auto c = static_cast<std::uint32_t>(
          std::floor(srgb_of_linear(linear) * largest + 0.5));
      if (two_bytes) {
        *out++ = static_cast<std::uint8_t>(c >> 8);
      }
      *out++ = static_cast<std::uint8_t>(c);
    }
  }
}

}  // namespace planejoin

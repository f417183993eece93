/*
 * Builds the numbers an HDR to SDR conversion needs: transfer curves in exact form, float
 * polynomial tables fitted to them, a gamut matrix and the settled constants of one request. Two
 * paths run through it. The tables depend on no request: hdr_curves() builds them once by sampling
 * the exact curves at interpolation nodes. settle_hdr() works per request, turning bit depth,
 * range, matrix and light levels into scales and offsets, and calling the exact PQ curve and the
 * gamut matrix directly rather than the tables.
 */
#include "lib/stages/hdr_curves.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace planejoin {

namespace {

// The polynomial of `degree` through f at the Chebyshev nodes of [a, b], as
// coefficients of x^0, x^1, ... in `out`: Newton's divided differences,
// then expanded.
void interpolate(const std::function<double(double)>& f,
                 double a,
                 double b,
                 int degree,
                 double* out) {
  // Room for degree + 1 values, so the degree may be at most 11.
  constexpr int most = 12;
  double x[most];
  double d[most];
  const double pi = std::acos(-1.0);
  for (int k = 0; k <= degree; ++k) {
    const double node = std::cos((2 * k + 1) * pi / (2 * (degree + 1)));
    // The node, in (-1, 1), is mapped into (a, b), so f is never sampled at the ends themselves.
    x[k] = a + (node + 1) / 2 * (b - a);
    d[k] = f(x[k]);
  }
  for (int j = 1; j <= degree; ++j) {
    // Runs downwards because d[i - 1] must still hold the previous order's difference when d[i] is
    // replaced.
    for (int i = degree; i >= j; --i) {
      d[i] = (d[i] - d[i - 1]) / (x[i] - x[i - j]);
    }
  }
  double p[most] = {d[degree]};
  for (int i = degree - 1; i >= 0; --i) {
    // p = p * (x - x[i]) + d[i]
    for (int k = degree - i; k > 0; --k) {
      p[k] = p[k - 1] - p[k] * x[i];
    }
    p[0] = d[i] - p[0] * x[i];
  }
  std::copy(p, p + degree + 1, out);
}

// Fits each of the equal segments of [0, 1] in its own variable t, from 0 to 1 across the segment.
// With n segments, code x belongs to segment s = floor(x * n) with t = x * n - s. Coefficients are
// stored by power first, then by segment.
void segment(const std::function<double(double)>& f, segmented_curve& curve) {
  for (int s = 0; s < curve_segments; ++s) {
    const double from = static_cast<double>(s) / curve_segments;
    const double width = 1.0 / curve_segments;
    double c[curve_degree + 1];
    interpolate([&](double t) { return f(from + t * width); }, 0, 1,
                curve_degree, c);
    for (int k = 0; k <= curve_degree; ++k) {
      curve.coefficients[k][s] = static_cast<float>(c[k]);
    }
  }
}

hdr_curve_tables make_tables() {
  hdr_curve_tables t{};
  segment(pq_to_light, t.pq);
  segment(hlg_to_scene, t.hlg);
  // Below 1/2 HLG's curve is e^2 / 3: the polynomial in t of each
  // segment's (s + t)^2 / (3 n^2), exactly.
  for (int s = 0; s < curve_segments / 2; ++s) {
    const double n2 = 3.0 * curve_segments * curve_segments;
    // Clears the fitted values first, since only the powers 0 to 2 are set below.
    for (int k = 0; k <= curve_degree; ++k) {
      t.hlg.coefficients[k][s] = 0;
    }
    t.hlg.coefficients[0][s] = static_cast<float>(s * s / n2);
    t.hlg.coefficients[1][s] = static_cast<float>(2 * s / n2);
    t.hlg.coefficients[2][s] = static_cast<float>(1 / n2);
  }
  double c[10];
  // Splits a linear value into 2^e * (1 + u): this polynomial covers the 1 + u part and
  // srgb_octave the 2^e part, with the factor 1.055 included. For 0.75, e is -1 and u is 0.5, so
  // slot 8 applies; the 0.055 is still to be subtracted.
  interpolate([](double u) { return std::pow(1 + u, 1 / 2.4); }, 0, 1,
              curve_degree, c);
  std::copy(c, c + curve_degree + 1, t.srgb_power);
  for (int e = -9; e <= -1; ++e) {
    t.srgb_octave[e + 9] = static_cast<float>(1.055 * std::pow(2.0, e / 2.4));
  }
  // 1 + u runs from 0.75 to 1.5, a full octave around 1, so a power of two brings any positive
  // number into it: 1.75 becomes 0.875 * 2.
  interpolate([](double u) { return std::log2(1 + u); }, -0.25, 0.5, 8, c);
  std::copy(c, c + 9, t.log2_poly);
  interpolate([](double f) { return std::exp2(f); }, -0.5, 0.5, 7, c);
  std::copy(c, c + 8, t.exp2_poly);
  return t;
}

struct chromaticity {
  double x;
  double y;
};

// The RGB to XYZ matrix of three primaries and D65's white.
void rgb_to_xyz(const chromaticity (&p)[3], double m[9]) {
  constexpr chromaticity d65{0.3127, 0.3290};
  double columns[9];  // the primaries' XYZ (Y = 1), a column each
  for (int i = 0; i < 3; ++i) {
    columns[i] = p[i].x / p[i].y;
    columns[3 + i] = 1;
    columns[6 + i] = (1 - p[i].x - p[i].y) / p[i].y;
  }
  const double white[3] = {d65.x / d65.y, 1, (1 - d65.x - d65.y) / d65.y};
  // The scales that take (1, 1, 1) to the white: columns^-1 white.
  const double* a = columns;
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) -
                     a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  const double inverse[9] = {
      (a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det,
      (a[1] * a[5] - a[2] * a[4]) / det, (a[5] * a[6] - a[3] * a[8]) / det,
      (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
      (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det,
      (a[0] * a[4] - a[1] * a[3]) / det};
  // Each primary's column is scaled so that RGB (1, 1, 1) lands on the white; without it the
  // columns would carry only the primaries' hues.
  for (int i = 0; i < 3; ++i) {
    const double scale = inverse[3 * i] * white[0] +
                         inverse[3 * i + 1] * white[1] +
                         inverse[3 * i + 2] * white[2];
    for (int row = 0; row < 3; ++row) {
      m[3 * row + i] = columns[3 * row + i] * scale;
    }
  }
}

// Cofactors over the determinant, for row-major matrices. `out` must not be `a`, whose entries are
// still read after the first writes, and the determinant must not be zero.
void invert(const double a[9], double out[9]) {
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) -
                     a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  out[0] = (a[4] * a[8] - a[5] * a[7]) / det;
  out[1] = (a[2] * a[7] - a[1] * a[8]) / det;
  out[2] = (a[1] * a[5] - a[2] * a[4]) / det;
  out[3] = (a[5] * a[6] - a[3] * a[8]) / det;
  out[4] = (a[0] * a[8] - a[2] * a[6]) / det;
  out[5] = (a[2] * a[3] - a[0] * a[5]) / det;
  out[6] = (a[3] * a[7] - a[4] * a[6]) / det;
  out[7] = (a[1] * a[6] - a[0] * a[7]) / det;
  out[8] = (a[0] * a[4] - a[1] * a[3]) / det;
}

}  // namespace

double pq_to_light(double code) {
  // Negative codes count as 0, as a fractional power of a negative number is NaN; the clamp below
  // does the same for codes under black.
  const double t = std::pow(std::max(code, 0.0), 1 / pq_m2);
  const double above = std::max(t - pq_c1, 0.0);
  return std::pow(above / (pq_c2 - pq_c3 * t), 1 / pq_m1);
}

double pq_of_light(double light) {
  const double y = std::pow(std::max(light, 0.0), pq_m1);
  return std::pow((pq_c1 + pq_c2 * y) / (1 + pq_c3 * y), pq_m2);
}

// The two branches meet at code 0.5, where both give 1/12.
double hlg_to_scene(double code) {
  if (code <= 0.5) {
    return code * code / 3;
  }
  return (std::exp((code - hlg_c) / hlg_a) + hlg_b) / 12;
}

double srgb_of_linear(double linear) {
  if (linear <= 0.0031308) {
    return 12.92 * linear;
  }
  return 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// A Hermite curve from (knee, knee) with slope 1 to (1, max_lum) with slope 0, meant for e from
// the knee to 1. The knee must be below 1, or t divides by zero. With knee 0.55 and max_lum 0.7, e
// = 0.775 gives t = 0.5 and 0.68125.
double bt2390_spline(double e, double knee, double max_lum) {
  const double t = (e - knee) / (1 - knee);
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) +
         (-2 * t3 + 3 * t2) * max_lum;
}

void gamut_to_bt709(colour_primaries primaries, double out[9]) {
  constexpr chromaticity bt709[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  constexpr chromaticity bt2020[3] = {
      {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
  constexpr chromaticity p3[3] = {
      {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
  // Primaries other than BT.2020 and P3 take BT.709's own, which makes the result the identity up
  // to rounding.
  const chromaticity(&source)[3] = primaries == colour_primaries::bt2020
                                       ? bt2020
                                   : primaries == colour_primaries::p3 ? p3
                                                                       : bt709;
  double from[9];
  double to[9];
  double to_inverse[9];
  rgb_to_xyz(source, from);
  rgb_to_xyz(bt709, to);
  invert(to, to_inverse);
  // Source RGB to XYZ, then XYZ to BT.709. Both share one white, so each row sums to 1 and neutral
  // greys stay neutral.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        sum += to_inverse[3 * r + k] * from[3 * k + c];
      }
      out[3 * r + c] = sum;
    }
  }
}

hdr_numbers settle_hdr(const hdr_request& request,
                       const matrix_standard& matrix,
                       bool studio_range,
                       std::int32_t bits,
                       std::int32_t output_bits,
                       const deep_numbers& terms) {
  hdr_numbers n;
  n.transfer = request.transfer;
  n.tone = request.tone;
  n.output_bits = output_bits;
  n.wide = hdr_rows_wide(output_bits);
  // Studio levels are defined at 8 bits and scale with depth. At 10 bits the step is 4 and the
  // luma span 876, so code 64 maps to 0 and 940 to 1.
  const double step = std::ldexp(1.0, bits - 8);
  const double full = std::ldexp(1.0, bits) - 1;
  const double luma_span = studio_range ? 219 * step : full;
  const double chroma_span = studio_range ? 224 * step : full;
  n.luma_scale = 1 / luma_span;
  n.luma_offset = studio_range ? -16 * step / luma_span : 0;
  n.chroma_scale = 1 / chroma_span;
  n.centre = std::int32_t{1} << (bits - 1);
  const double kr = matrix.kr / 10000.0;
  const double kb = matrix.kb / 10000.0;
  const double kg = 1 - kr - kb;
  n.red_v = 2 * (1 - kr);
  n.green_u = -2 * kb * (1 - kb) / kg;
  n.green_v = -2 * kr * (1 - kr) / kg;
  n.blue_u = 2 * (1 - kb);
  // Takes a fixed-point term with terms.shift fraction bits to a fraction of terms.largest;
  // term_half is the rounding half, so the shift must be at least 1.
  n.term_unit = 1 / (std::ldexp(1.0, terms.shift) * terms.largest);
  n.term_half = std::int32_t{1} << (terms.shift - 1);

  n.peak = peak_of(request);
  n.white = sdr_white_of(request);
  gamut_to_bt709(primaries_of(request), n.gamut);
  // PQ's code for no light is slightly above 0, so it is subtracted to make black 0 and the
  // source's peak 1 on the scale that max_lum and the knee use.
  n.pq_black = pq_of_light(0);
  n.pq_range = pq_of_light(n.peak / pq_peak_light) - n.pq_black;
  n.max_lum = (pq_of_light(n.white / pq_peak_light) - n.pq_black) / n.pq_range;
  // BT.2390's knee, kept within the spline's reach: a target below a
  // third of the source has none (0), one as bright as the source needs
  // none (1).
  n.knee = std::clamp(1.5 * n.max_lum - 0.5, 0.0, 1.0);
  // HLG's system gamma minus one: 0.2 at a peak of 1000, about 0.326 at 2000.
  n.hlg_gamma_less_one = 0.2 + 0.42 * std::log10(n.peak / 1000);
  return n;
}

// Built on the first call; the language makes concurrent first calls wait for that one build.
const hdr_curve_tables& hdr_curves() {
  static const hdr_curve_tables tables = make_tables();
  return tables;
}

}  // namespace planejoin

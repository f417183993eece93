#ifndef PLANEJOIN_LIB_STAGES_CONVERSION_HPP
#define PLANEJOIN_LIB_STAGES_CONVERSION_HPP

// A conversion from samples to colours, as data: one record says everything
// a conversion needs, and every path (the plain one and each vector kernel)
// reads it from there. The numbers of the classic conversion are written
// here and nowhere else in the program; the vector kernels' forms of them
// are worked out from these at compile time, each checked as it is made.
//
// Plain data and compile-time work only: the vector kernels include this
// file, and nothing here may become code compiled with their instruction
// sets.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <variant>

#include "lib/form/plane_format.hpp"
#include "lib/stages/hdr_numbers.hpp"

namespace planejoin {

// U and V are centred on this value.
inline constexpr std::int32_t chroma_centre = 128;

// CCIR-601 studio range: luma 16..235 and chroma 16..240 (centred: -112..112)
// stretched to the full range, luma (L - 16) * 255 / 219 and chroma
// C * 255 / 224, multiplied first, then divided with truncation toward zero
// (-255 / 219 is -1). Not limited: luma samples below 16 give -18..-1 and
// above 235 give 256..278; chroma samples outside 16..240 go beyond +-127.
inline constexpr std::int32_t studio_luma_offset = 16;
inline constexpr std::int32_t studio_full_span = 255;
inline constexpr std::int32_t studio_luma_span = 219;
inline constexpr std::int32_t studio_chroma_span = 224;

constexpr std::int32_t expand_luma(std::int32_t luma) {
  return ((luma - studio_luma_offset) * studio_full_span) / studio_luma_span;
}

constexpr std::int32_t expand_chroma(std::int32_t centred) {
  return (centred * studio_full_span) / studio_chroma_span;
}

// 1.0 in 16.16 fixed point.
inline constexpr std::int32_t fixed_one = 65536;

// The factors of a colour matrix in 16.16 fixed point (factor x 65536): red
// is L + red_from_v * V, green L - green_from_u * U - green_from_v * V, blue
// L + blue_from_u * U, with U and V centred on chroma_centre.
struct colour_coefficients {
  std::int32_t red_from_v;
  std::int32_t green_from_u;
  std::int32_t green_from_v;
  std::int32_t blue_from_u;
};

// The classic conversion's factors: 1.4019775390625, 0.34454345703125,
// 0.7140960693359375 and 1.77197265625. They are deliberately not the
// nearest roundings of the BT.601 factors 1.402, 0.344136, 0.714136 and
// 1.772 (which would be 91881, 22553, 46802 and 116130): images already made
// with these exact integers must come out the same, so leave them as they
// are.
inline constexpr colour_coefficients classic_coefficients{91880, 22580, 46799,
                                                          116128};

// The colour matrices: the classic one above, and the standards' own, one
// row each here, from their luma weights (Kr, Kb) in ten-thousandths. The
// enum, the names --matrix takes and every conversion are made from these
// rows; a new matrix is a new row.
#define PLANEJOIN_STANDARD_MATRICES(row)       \
  row(bt601, 2990, 1140) row(bt709, 2126, 722) \
      row(bt2020, 2627, 593) /* non-constant luminance */

enum class colour_matrix : std::uint8_t {
  classic,
#define PLANEJOIN_MATRIX_ENUMERATOR(name, kr, kb) name,
  PLANEJOIN_STANDARD_MATRICES(PLANEJOIN_MATRIX_ENUMERATOR)
#undef PLANEJOIN_MATRIX_ENUMERATOR
};

struct matrix_standard {
  colour_matrix matrix;
  const char* name;  // as --matrix= takes it
  std::int32_t kr;   // Kr x 10000
  std::int32_t kb;   // Kb x 10000
};

inline constexpr matrix_standard matrix_standards[] = {
#define PLANEJOIN_MATRIX_ROW(name, kr, kb) {colour_matrix::name, #name, kr, kb},
    PLANEJOIN_STANDARD_MATRICES(PLANEJOIN_MATRIX_ROW)
#undef PLANEJOIN_MATRIX_ROW
};

// The place of `matrix` in matrix_standards, or -1 for the classic matrix
// (a place, not a pointer: the sanitizers' builds do not compare pointers
// to the table in constant expressions).
constexpr int standard_index(colour_matrix matrix) {
  for (std::size_t i = 0; i < std::size(matrix_standards); ++i) {
    if (matrix_standards[i].matrix == matrix) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The standard's row a conversion of `matrix` takes where it must take
// one: its own, or BT.601 for the classic matrix, which is BT.601-style.
constexpr const matrix_standard& standard_or_bt601(colour_matrix matrix) {
  static_assert(matrix_standards[0].matrix == colour_matrix::bt601);
  const int index = standard_index(matrix);
  return matrix_standards[index >= 0 ? index : 0];
}

// Every name a standard matrix goes by, as --matrix takes them and its
// messages list them: each one's own, then those ffprobe prints as
// color_space.
struct matrix_name {
  const char* name;
  colour_matrix matrix;
};

inline constexpr matrix_name matrix_names[] = {
#define PLANEJOIN_MATRIX_NAME(name, kr, kb) {#name, colour_matrix::name},
    PLANEJOIN_STANDARD_MATRICES(PLANEJOIN_MATRIX_NAME)
#undef PLANEJOIN_MATRIX_NAME
        {"bt470bg", colour_matrix::bt601},
    {"smpte170m", colour_matrix::bt601},
    {"bt2020nc", colour_matrix::bt2020},
};

// The classic matrix and each standard one.
inline constexpr std::size_t matrix_count = 1 + std::size(matrix_standards);

// How a conversion is computed; each kind has numbers of its own.
enum class conversion_kind : std::uint8_t {
  classic_full,    // 16.16 factors, luma as read
  classic_studio,  // luma and chroma expanded to full range first, truncating
  rounded_full,    // a standard's matrix rounded to nearest, luma as read
  rounded_studio,  // the same with the expansion folded into the factors
  deep,            // a standard's matrix at any sample and output depth
  deep_bytes,      // the same for 9- to 15-bit samples and 8-bit images
};

// The classic factors as the vector kernels take them, in 16-bit lanes.
//
// For a luma value L and a chroma term t, the clamp of L * 65536 + t is
// L + (t >> 16) limited to 0..255, so each block's chroma gives three
// whole-number offsets. A factor f splits into whole units and a 16-bit
// fraction, f = units * 65536 + fraction, and (f * c) >> 16 is then
// units * c + ((fraction * c) >> 16) exactly: a multiply-high. Green's two
// terms are summed in 32 bits before their shift (green_shift), as one
// term over (u + v, v) pairs: -(gu * u + gv * v) is u_weight * (u + v) +
// v_weight * v with u_weight = -gu and v_weight = gu - gv, which fit 16
// bits where gv does not.
struct classic_split {
  std::int16_t red_units;
  std::int16_t red_fraction;
  std::int16_t blue_units;
  std::int16_t blue_fraction;
  std::int16_t green_u_weight;
  std::int16_t green_v_weight;
  // The two weights as one 32-bit lane for a multiply-add over (u + v, v)
  // pairs: u_weight in the low half, v_weight in the high.
  std::int32_t green_weights;
  std::int32_t green_shift;
};

struct classic_numbers {
  colour_coefficients coefficients;
};

// Studio range for the classic factors, as the vector kernels compute it.
// Luma: with t = 256 L + luma_filler, (t * luma_multiplier) >> 22 is
// floor((L - 16) * 255 / 219) + luma_bias for every sample L, and below 16,
// where truncation toward zero rounds up, it takes one more; the bias keeps
// the value unsigned and the block offsets take it back. Chroma: 255 C /
// 224 is C + 31 C / 224, and for every centred sample C,
// C + ((C * chroma_fraction) >> 16) is its floor: one multiply-high, and
// one more below 0, where truncation toward zero rounds up (31 C / 224 is
// whole at 0 alone).
inline constexpr int expansion_shift = 22;  // a multiply-high (16) and 6

struct studio_expansion {
  std::uint16_t luma_multiplier;
  std::uint8_t luma_filler;
  std::int16_t luma_bias;
  std::int16_t chroma_fraction;
};

struct classic_studio_numbers {
  colour_coefficients coefficients;
  studio_expansion expansion;
};

// The standards' matrices, rounded to nearest. In real numbers, with U and
// V centred on 128 and, in studio range, Y' = (Y - 16) * 255 / 219 and
// C' = C * 255 / 224 (Y' = Y and C' = C in full range):
//   R = Y' + 2 (1 - Kr) V'
//   G = Y' - 2 Kb (1 - Kb) / Kg U' - 2 Kr (1 - Kr) / Kg V'   (Kg = 1 - Kr - Kb)
//   B = Y' + 2 (1 - Kb) U'
// each rounded to nearest and limited to 0..255. The expansion is folded
// into the factors, so nothing is cut to whole levels on the way. In
// integers, with F fraction bits (0 in full range, where the luma is a
// whole level; 6 in studio range, where luma and chroma terms are 64ths):
//   L = (Y * luma_factor) >> (luma_shift - F)
//   C = (u_weight * U + v_weight * V + bias) >> (weight_shift - F)
//   component = ((L + C) >> F) limited to 0..255
// where luma_factor is the luma scale x 2^luma_shift, the weights are the
// factors x 2^weight_shift (the largest shift, at most 14, that keeps every
// weight within 16 bits, so the kernels take them in one multiply), and the
// bias is the half that rounds the chroma term plus `offset` (the luma
// offset and the half that rounds the component, in 2^-F levels) moved past
// the shift: a chroma term with one weight is then a rounding multiply-high
// plus the offset in the kernels. Every component is within 1 of the
// real-number result, and the test suite counts how many differ.
struct rounded_term {
  std::int16_t u_weight;
  std::int16_t v_weight;
  // The two weights as one 32-bit lane for a multiply-add over (u, v)
  // pairs: u's in the low half, v's in the high.
  std::int32_t pair;
};

inline constexpr std::int32_t rounded_luma_shift = 14;
inline constexpr std::int32_t rounded_studio_fraction_bits = 6;

struct rounded_numbers {
  std::uint16_t luma_factor;
  std::int32_t luma_shift;
  std::int32_t fraction_bits;
  std::int32_t weight_shift;
  std::int16_t offset;
  std::int32_t bias;
  rounded_term red;
  rounded_term green;
  rounded_term blue;
  // The shift that takes a chroma term's sum to 2^-F levels.
  constexpr std::int32_t chroma_cut() const {
    return weight_shift - fraction_bits;
  }
};

// The standards' matrices for samples of N bits (8 to 16) and components
// of M bits (8 to 16), rounded to nearest at M bits. In real numbers, full
// range takes Y' = Y / (2^N - 1) and C' = (C - 2^(N-1)) / (2^N - 1); studio
// range Y' = (Y - 16 * 2^(N-8)) / (219 * 2^(N-8)) and C' = (C - 2^(N-1)) /
// (224 * 2^(N-8)); each component is the matrix's result times 2^M - 1,
// rounded and limited to 0..2^M - 1.
//
// In 32-bit integers, in units of 2^-K levels (K = shift): each factor,
// scale included, is F = round(factor * 2^(K + 16)), split as F = high *
// 65536 + low with low in 0..65535, and a sample x times it is
//   term(x, F) = x * high + ((x * low) >> 16)
// which is floor(x * F / 65536) exactly and needs no product wider than 32
// bits (luma samples are unsigned, centred chroma signed; x * low fits
// either way). Then, with the luma offset and the rounding half in `bias`:
//   red   = (term(Y, luma) + term(V', red_v) + bias) >> K
//   green = (term(Y, luma) + term(U', green_u) + term(V', green_v) + bias) >> K
//   blue  = (term(Y, luma) + term(U', blue_u) + bias) >> K
// each limited to 0..2^M - 1, where U' and V' are the samples less
// `centre`. K = 28 - M keeps every sum within 31 bits for every sample of N
// bits, and leaves the result within a few 2^-12 levels of the real one.
// Where K is at least N + 8, every factor is a whole number of 2^-K units
// (low is 0): the kernels then take one multiply a term.
struct deep_factor {
  std::int32_t high;
  std::uint16_t low;
};

inline constexpr std::int32_t deep_shift_room = 28;

struct deep_numbers {
  std::int32_t input_bits;
  std::int32_t output_bits;
  std::int32_t shift;    // K
  std::int32_t centre;   // 2^(N-1)
  std::int32_t largest;  // 2^M - 1
  std::int32_t bias;
  deep_factor luma;
  deep_factor red_v;
  deep_factor green_u;
  deep_factor green_v;
  deep_factor blue_u;
};

// Samples of N = 9 to 15 bits to an 8-bit image, in 16-bit lanes: the
// samples are brought to the top of 15 bits (luma) or 16 (centred chroma)
// and every term is a rounding multiply-high, in 2^-6 levels:
//   Yn = Y << (15 - N)              Cn = (C - 2^(N-1)) << (16 - N)
//   L = (Yn * luma_factor + 2^14) >> 15
//   red   = ((Cn_v * red_v + 2^14) >> 15) + offset
//   green = (Cn_u * green.u_weight + Cn_v * green.v_weight + green_bias) >> 15
//   blue  = ((Cn_u * blue_u + 2^14) >> 15) + offset
//   component = (L + term, limited to 16 signed bits) >> 6, limited to
//   0..255
// where offset is the luma offset and the half that rounds the component,
// in 2^-6 levels, and green_bias holds 2^14 and the offset. Every
// component is within one level of the real-number result; the test suite
// counts how many differ from it rounded.
inline constexpr std::int32_t deep_byte_fraction_bits = 6;

struct deep_byte_numbers {
  std::int32_t input_bits;
  std::int32_t centre;  // 2^(N-1)
  std::int16_t luma_factor;
  std::int16_t offset;
  std::int16_t red_v;
  std::int16_t blue_u;
  rounded_term green;
  std::int32_t green_bias;
};

// One conversion: its matrix, whether the samples are studio range, and the
// numbers of its kind that every path computes it with.
struct conversion {
  colour_matrix matrix;
  bool studio_range;
  std::variant<classic_numbers,
               classic_studio_numbers,
               rounded_numbers,
               deep_numbers,
               deep_byte_numbers>
      numbers;
  // Where the samples are HDR and the image an SDR picture of them, the
  // numbers of its stages (their transfer is bt709 otherwise).
  hdr_numbers hdr = {};

  constexpr conversion_kind kind() const {
    if (std::holds_alternative<classic_numbers>(numbers)) {
      return conversion_kind::classic_full;
    }
    if (std::holds_alternative<classic_studio_numbers>(numbers)) {
      return conversion_kind::classic_studio;
    }
    if (std::holds_alternative<deep_numbers>(numbers)) {
      return conversion_kind::deep;
    }
    if (std::holds_alternative<deep_byte_numbers>(numbers)) {
      return conversion_kind::deep_bytes;
    }
    return studio_range ? conversion_kind::rounded_studio
                        : conversion_kind::rounded_full;
  }
};

namespace conversion_detail {

// Reached only when a derived constant does not hold; in a constant
// expression that stops the build.
inline void fails_to_derive(const char*) {}

struct split_factor {
  std::int16_t units;
  std::int16_t fraction;
};

consteval split_factor split(std::int32_t factor) {
  const std::int32_t units = (factor + fixed_one / 2) / fixed_one;
  const std::int32_t fraction = factor - units * fixed_one;
  if (fraction < INT16_MIN || fraction > INT16_MAX) {
    fails_to_derive("a factor's fraction does not fit 16 bits");
  }
  return {static_cast<std::int16_t>(units),
          static_cast<std::int16_t>(fraction)};
}

constexpr std::int32_t floor_divide(std::int32_t a, std::int32_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// A multiplier, filler and bias for studio luma that hold for every sample,
// found by trying the multipliers next to 2^22 * 255 / (219 * 256).
consteval studio_expansion luma_expansion() {
  const std::int32_t bias = -floor_divide(
      (0 - studio_luma_offset) * studio_full_span, studio_luma_span);
  const std::int64_t estimate = (std::int64_t{1} << expansion_shift) *
                                studio_full_span / (studio_luma_span * 256);
  for (std::int64_t m = estimate - 2; m <= estimate + 4; ++m) {
    for (std::int64_t filler = 0; filler < 256; ++filler) {
      bool holds = true;
      for (std::int32_t l = 0; l < 256 && holds; ++l) {
        const std::int64_t q = ((256 * l + filler) * m) >> expansion_shift;
        const std::int32_t floor_value = floor_divide(
            (l - studio_luma_offset) * studio_full_span, studio_luma_span);
        const std::int32_t truncated = static_cast<std::int32_t>(q - bias) +
                                       (l < studio_luma_offset ? 1 : 0);
        holds =
            q == floor_value + bias && truncated == expand_luma(l) && q >= 0;
        // The NEON kernel takes t / 2 and a signed multiplier.
        holds = holds && filler % 2 == 0 && m < 32768;
      }
      if (holds) {
        return {static_cast<std::uint16_t>(m),
                static_cast<std::uint8_t>(filler),
                static_cast<std::int16_t>(bias), 0};
      }
    }
  }
  fails_to_derive("no multiplier expands studio luma exactly");
  return {};
}

// The fraction f next to 65536 * 31 / 224 with C + ((C * f) >> 16), and
// one more below 0, equal to expand_chroma(C) for every centred sample.
consteval studio_expansion with_chroma_expansion(studio_expansion e) {
  constexpr std::int32_t excess = studio_full_span - studio_chroma_span;
  const std::int32_t estimate = fixed_one * excess / studio_chroma_span;
  for (std::int32_t f = estimate - 4; f <= estimate + 4; ++f) {
    bool holds = true;
    for (std::int32_t c = -chroma_centre; c < chroma_centre && holds; ++c) {
      const std::int32_t below = c < 0 ? 1 : 0;
      holds = c + floor_divide(c * f, fixed_one) + below == expand_chroma(c);
    }
    if (holds) {
      e.chroma_fraction = static_cast<std::int16_t>(f);
      return e;
    }
  }
  fails_to_derive("no fraction expands studio chroma exactly");
  return e;
}

consteval std::int32_t weight_pair(std::int16_t u, std::int16_t v) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16 |
      static_cast<std::uint16_t>(u));
}

consteval classic_split split_form(const colour_coefficients& c) {
  classic_split p{};
  const split_factor red = split(c.red_from_v);
  const split_factor blue = split(c.blue_from_u);
  p.red_units = red.units;
  p.red_fraction = red.fraction;
  p.blue_units = blue.units;
  p.blue_fraction = blue.fraction;
  const std::int32_t v_weight = c.green_from_u - c.green_from_v;
  if (c.green_from_u > INT16_MAX || v_weight < INT16_MIN ||
      v_weight > INT16_MAX) {
    fails_to_derive("green's weights do not fit 16 bits");
  }
  p.green_u_weight = static_cast<std::int16_t>(-c.green_from_u);
  p.green_v_weight = static_cast<std::int16_t>(v_weight);
  p.green_weights = weight_pair(p.green_u_weight, p.green_v_weight);
  p.green_shift = 16;
  return p;
}

consteval conversion make_classic(const colour_coefficients& c,
                                  bool studio_range) {
  if (studio_range) {
    return {colour_matrix::classic, true,
            classic_studio_numbers{c, with_chroma_expansion(luma_expansion())}};
  }
  return {colour_matrix::classic, false, classic_numbers{c}};
}

// A ratio of integers rounded to the nearest integer, halves away from
// zero: the factors come out exact on every compiler and machine.
consteval std::int64_t round_ratio(std::int64_t numerator,
                                   std::int64_t denominator) {
  const bool negative = (numerator < 0) != (denominator < 0);
  const std::int64_t n = numerator < 0 ? -numerator : numerator;
  const std::int64_t d = denominator < 0 ? -denominator : denominator;
  const std::int64_t q = (2 * n + d) / (2 * d);
  return negative ? -q : q;
}

// A matrix's chroma factors as exact ratios of its luma weights, which are
// in ten-thousandths: red takes 2 (1 - Kr) of V', blue 2 (1 - Kb) of U',
// and green loses 2 Kb (1 - Kb) / Kg of U' and 2 Kr (1 - Kr) / Kg of V'
// (Kg = 1 - Kr - Kb). Every form of a standard conversion scales these.
struct factor_ratio {
  std::int64_t numerator;
  std::int64_t denominator;
};

struct matrix_factors {
  factor_ratio red_v;
  factor_ratio green_u;  // subtracted
  factor_ratio green_v;  // subtracted
  factor_ratio blue_u;
};

constexpr matrix_factors factors_of(const matrix_standard& m) {
  constexpr std::int64_t unit = 10000;  // the weights' denominator
  const std::int64_t kg = unit - m.kr - m.kb;
  return {{2 * (unit - m.kr), unit},
          {2 * m.kb * (unit - m.kb), unit * kg},
          {2 * m.kr * (unit - m.kr), unit * kg},
          {2 * (unit - m.kb), unit}};
}

consteval rounded_term term(std::int64_t u_weight, std::int64_t v_weight) {
  if (u_weight < INT16_MIN || u_weight > INT16_MAX || v_weight < INT16_MIN ||
      v_weight > INT16_MAX) {
    fails_to_derive("a rounded weight does not fit 16 bits");
  }
  const auto u = static_cast<std::int16_t>(u_weight);
  const auto v = static_cast<std::int16_t>(v_weight);
  return {u, v, weight_pair(u, v)};
}

consteval rounded_numbers rounded_form(const matrix_standard& m,
                                       bool studio_range) {
  // Each factor as numerator / denominator, times the chroma scale.
  const std::int64_t scale_num = studio_range ? studio_full_span : 1;
  const std::int64_t scale_den = studio_range ? studio_chroma_span : 1;
  const matrix_factors f = factors_of(m);
  const factor_ratio ratios[4] = {f.red_v, f.green_u, f.green_v, f.blue_u};
  std::int64_t num[4];
  std::int64_t den[4];
  for (int i = 0; i < 4; ++i) {
    num[i] = ratios[i].numerator * scale_num;
    den[i] = ratios[i].denominator * scale_den;
  }
  std::int32_t shift = 14;
  for (; shift > 6; --shift) {
    bool fits = true;
    for (int i = 0; i < 4; ++i) {
      fits = fits && round_ratio(num[i] << shift, den[i]) <= INT16_MAX;
    }
    if (fits) {
      break;
    }
  }
  rounded_numbers r{};
  r.weight_shift = shift;
  r.red = term(0, round_ratio(num[0] << shift, den[0]));
  r.green = term(-round_ratio(num[1] << shift, den[1]),
                 -round_ratio(num[2] << shift, den[2]));
  r.blue = term(round_ratio(num[3] << shift, den[3]), 0);
  r.luma_shift = rounded_luma_shift;
  if (studio_range) {
    const std::int32_t f = rounded_studio_fraction_bits;
    r.fraction_bits = f;
    r.luma_factor = static_cast<std::uint16_t>(
        round_ratio(std::int64_t{studio_full_span} << rounded_luma_shift,
                    studio_luma_span));
    // (-16 * 255 / 219 + 1/2) in 2^-F levels.
    r.offset = static_cast<std::int16_t>(round_ratio(
        (-2 * studio_luma_offset * studio_full_span + studio_luma_span) << f,
        2 * studio_luma_span));
  } else {
    r.fraction_bits = 0;
    r.luma_factor = 1 << rounded_luma_shift;
    r.offset = 0;
  }
  // The NEON kernel takes the factor as a signed multiplier.
  if (r.luma_factor >= 32768) {
    fails_to_derive("the rounded luma factor does not fit 15 bits");
  }
  const std::int32_t cut = r.chroma_cut();
  // A chroma sample times 2^(15 - cut) must fit 16 bits for the kernels'
  // rounding multiply-high.
  if (cut < 7) {
    fails_to_derive("the chroma terms keep too many fraction bits");
  }
  r.bias = (std::int32_t{1} << (cut - 1)) + r.offset * (std::int32_t{1} << cut);
  // The x86 kernels take green's sums times 2^(16 - cut): the weights
  // doubled must fit 16 bits, and the sums 32 (samples times 2^(15 - cut)
  // are at most 2^15).
  const std::int64_t twice_u = 2 * std::int64_t{r.green.u_weight};
  const std::int64_t twice_v = 2 * std::int64_t{r.green.v_weight};
  const auto magnitude = [](std::int64_t x) { return x < 0 ? -x : x; };
  if (twice_u < INT16_MIN || twice_u > INT16_MAX || twice_v < INT16_MIN ||
      twice_v > INT16_MAX ||
      (magnitude(twice_u) + magnitude(twice_v)) * 32768 +
              magnitude(r.bias) * (std::int64_t{1} << (16 - cut)) >
          INT32_MAX) {
    fails_to_derive("green's scaled rounded sums do not fit");
  }
  return r;
}

consteval conversion make_conversion(colour_matrix matrix, bool studio_range) {
  if (const int index = standard_index(matrix); index >= 0) {
    return {matrix, studio_range,
            rounded_form(matrix_standards[index], studio_range)};
  }
  return make_classic(classic_coefficients, studio_range);
}

__extension__ typedef __int128 wide_int;

constexpr wide_int round_wide(wide_int numerator, wide_int denominator) {
  const bool negative = (numerator < 0) != (denominator < 0);
  const wide_int n = numerator < 0 ? -numerator : numerator;
  const wide_int d = denominator < 0 ? -denominator : denominator;
  const wide_int q = (2 * n + d) / (2 * d);
  return negative ? -q : q;
}

constexpr deep_factor split_deep(wide_int factor) {
  const auto f = static_cast<std::int64_t>(factor);
  const std::int64_t high = f >= 0 ? f / 65536 : -((-f + 65535) / 65536);
  return {static_cast<std::int32_t>(high),
          static_cast<std::uint16_t>(f - high * 65536)};
}

constexpr deep_numbers deep_form(const matrix_standard& m,
                                 bool studio_range,
                                 std::int32_t input_bits,
                                 std::int32_t output_bits) {
  const std::int32_t k = deep_shift_room - output_bits;
  const wide_int top = (wide_int{1} << output_bits) - 1;
  const wide_int one = wide_int{1} << (k + 16);
  const wide_int step = wide_int{1} << (input_bits - 8);
  // The spans of luma and of chroma at this depth.
  const wide_int luma_span =
      studio_range ? studio_luma_span * step : (wide_int{1} << input_bits) - 1;
  const wide_int chroma_span = studio_range ? studio_chroma_span * step
                                            : (wide_int{1} << input_bits) - 1;
  // Where the fraction bits outnumber the sample's by 8 or more, whole
  // units of 2^-K carry every factor closely enough (within 2^-9 levels
  // over every sample), and the kernels skip the low halves' multiplies.
  const bool whole_units = k >= input_bits + 8;
  const auto rounded = [&](wide_int num, wide_int den) {
    return whole_units ? round_wide(num * top << k, den) * 65536
                       : round_wide(num * top * one, den);
  };
  const auto factor = [&](const factor_ratio& f, int sign) {
    return split_deep(rounded(sign * f.numerator, f.denominator * chroma_span));
  };
  deep_numbers d{};
  d.input_bits = input_bits;
  d.output_bits = output_bits;
  d.shift = k;
  d.centre = std::int32_t{1} << (input_bits - 1);
  d.largest = static_cast<std::int32_t>(top);
  d.luma = split_deep(rounded(1, luma_span));
  const matrix_factors f = factors_of(m);
  d.red_v = factor(f.red_v, 1);
  d.green_u = factor(f.green_u, -1);
  d.green_v = factor(f.green_v, -1);
  d.blue_u = factor(f.blue_u, 1);
  const wide_int offset =
      studio_range ? round_wide(studio_luma_offset * top << k, studio_luma_span)
                   : 0;
  d.bias = static_cast<std::int32_t>((wide_int{1} << (k - 1)) - offset);
  return d;
}

constexpr std::int16_t to_int16(wide_int value) {
  if (value < INT16_MIN || value > INT16_MAX) {
    fails_to_derive("a 16-bit factor does not fit");
  }
  return static_cast<std::int16_t>(value);
}

// `fraction_bits` of the N are below the samples' own depth (interpolated
// 8-bit chroma in 16ths): the full-range spans are the own depth's, scaled.
constexpr deep_byte_numbers deep_byte_form(const matrix_standard& m,
                                           bool studio_range,
                                           std::int32_t input_bits,
                                           std::int32_t fraction_bits = 0) {
  const std::int32_t f = deep_byte_fraction_bits;
  const wide_int top = studio_full_span;  // 2^8 - 1
  const wide_int step = wide_int{1} << (input_bits - 8);
  const wide_int full_span = ((wide_int{1} << (input_bits - fraction_bits)) - 1)
                             << fraction_bits;
  const wide_int luma_span = studio_range ? studio_luma_span * step : full_span;
  const wide_int chroma_span =
      studio_range ? studio_chroma_span * step : full_span;
  // A weight w of Cn gives Cn * w / 2^15 = C' * w * 2^(1 - N): w is the
  // factor times the scale times 2^(F + N - 1).
  const auto weight = [&](const factor_ratio& r) {
    return round_wide(wide_int{r.numerator} * top << (f + input_bits - 1),
                      r.denominator * chroma_span);
  };
  deep_byte_numbers d{};
  d.input_bits = input_bits;
  d.centre = std::int32_t{1} << (input_bits - 1);
  d.luma_factor = to_int16(round_wide(top << (f + input_bits), luma_span));
  const wide_int offset =
      studio_range
          ? round_wide((-2 * studio_luma_offset * top + studio_luma_span) << f,
                       2 * studio_luma_span)
          : wide_int{1} << (f - 1);
  d.offset = to_int16(offset);
  const matrix_factors factors = factors_of(m);
  d.red_v = to_int16(weight(factors.red_v));
  d.blue_u = to_int16(weight(factors.blue_u));
  d.green = {to_int16(-weight(factors.green_u)),
             to_int16(-weight(factors.green_v)), 0};
  d.green.pair = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint16_t>(d.green.v_weight))
          << 16 |
      static_cast<std::uint16_t>(d.green.u_weight));
  d.green_bias = (1 << 14) + d.offset * (1 << 15);
  return d;
}

template <std::size_t... matrix>
consteval auto every_conversion(std::index_sequence<matrix...>) {
  struct table {
    conversion of[matrix_count][2];
  };
  return table{
      {{make_conversion(static_cast<colour_matrix>(matrix), false),
        make_conversion(static_cast<colour_matrix>(matrix), true)}...}};
}

}  // namespace conversion_detail

// Every conversion: for each matrix in the order of colour_matrix, full
// range and then studio range.
inline constexpr auto conversion_table = conversion_detail::every_conversion(
    std::make_index_sequence<matrix_count>());

// The conversion of `matrix`, with or without studio range.
constexpr const conversion& conversion_of(colour_matrix matrix,
                                          bool studio_range) {
  return conversion_table
      .of[static_cast<std::size_t>(matrix)][studio_range ? 1 : 0];
}

// The classic conversion, full range and studio range.
inline constexpr const conversion& classic_full_range =
    conversion_of(colour_matrix::classic, false);
inline constexpr const conversion& classic_studio_range =
    conversion_of(colour_matrix::classic, true);

constexpr const conversion& classic_conversion(bool studio_range) {
  return conversion_of(colour_matrix::classic, studio_range);
}

// The conversion of samples of `input_bits` to components of `output_bits`
// (both 8 to 16) with `matrix`: with 8 and 8 the one of conversion_of,
// otherwise a standard's matrix at those depths, BT.601 for the classic.
constexpr conversion conversion_at_depth(colour_matrix matrix,
                                         bool studio_range,
                                         std::int32_t input_bits,
                                         std::int32_t output_bits) {
  if (input_bits == 8 && output_bits == 8) {
    return conversion_of(matrix, studio_range);
  }
  const matrix_standard* standard = &standard_or_bt601(matrix);
  if (output_bits == 8 && input_bits < 16) {
    return {
        standard->matrix, studio_range,
        conversion_detail::deep_byte_form(*standard, studio_range, input_bits)};
  }
  return {standard->matrix, studio_range,
          conversion_detail::deep_form(*standard, studio_range, input_bits,
                                       output_bits)};
}

// Interpolated 8-bit chroma carries four bits below the samples' own: a
// mix in quarters across, then one in quarters down.
inline constexpr std::int32_t interpolated_fraction_bits = 4;

// Whether interpolated chroma is mixed as samples in 16-bit lanes (see
// interpolating_conversion).
constexpr bool interpolates_bytes(std::int32_t input_bits,
                                  std::int32_t output_bits,
                                  chroma_layout layout) {
  return input_bits == 8 && output_bits == 8 && halves_columns(layout);
}

// The conversion of interpolated chroma: a standard's matrix (BT.601 for the
// classic one), rounded once at the end. 8-bit samples subsampled across
// into an 8-bit image take the mixed samples, exact in 16ths, as deeper
// samples in 16-bit lanes (deep_byte_numbers); any other form takes the
// deep conversion in 32-bit lanes, whose chroma terms are linear in the
// samples, so terms interpolated between samples are the terms of the
// interpolated chroma.
constexpr conversion interpolating_conversion(colour_matrix matrix,
                                              bool studio_range,
                                              std::int32_t input_bits,
                                              std::int32_t output_bits,
                                              chroma_layout layout) {
  const matrix_standard* standard = &standard_or_bt601(matrix);
  if (interpolates_bytes(input_bits, output_bits, layout)) {
    return {standard->matrix, studio_range,
            conversion_detail::deep_byte_form(*standard, studio_range,
                                              8 + interpolated_fraction_bits,
                                              interpolated_fraction_bits)};
  }
  return {standard->matrix, studio_range,
          conversion_detail::deep_form(*standard, studio_range, input_bits,
                                       output_bits)};
}

// The classic factors as the vector kernels take them, for both classic
// kinds; each split holds: units * 65536 + fraction gives the factor back.
inline constexpr classic_split classic_split_form =
    conversion_detail::split_form(classic_coefficients);
static_assert(classic_split_form.red_units * fixed_one +
                  classic_split_form.red_fraction ==
              classic_coefficients.red_from_v);
static_assert(classic_split_form.blue_units * fixed_one +
                  classic_split_form.blue_fraction ==
              classic_coefficients.blue_from_u);
static_assert(-classic_split_form.green_u_weight ==
              classic_coefficients.green_from_u);
static_assert(classic_split_form.green_u_weight +
                  classic_split_form.green_v_weight ==
              -classic_coefficients.green_from_v);

}  // namespace planejoin

#endif  // PLANEJOIN_LIB_STAGES_CONVERSION_HPP

// The row-pair kernels into 8-bit images, in 16-bit lanes, the entry of
// every row-pair conversion (the deep ones are in deep_row_pairs.cpp), and
// the byte stages of interpolated chroma, which share their steps. Written
// once in Highway's portable vectors and compiled for each target of
// kernel_targets.hpp: this file includes itself once per target through
// foreach_target.h, each target's functions in that target's namespace.
// The kernel tests hold every target to the records path.
//
// Row pairs go straight into packed R, G, B bytes. A step converts one
// vector of luma samples of each row, and the chroma of half as many
// blocks (4:2:0 and 4:2:2; 4:4:4 has a chroma sample a pixel, and 4:2:2
// and 4:4:4 rows each their own chroma row); the columns left after the
// last whole step go through the same step on copies padded to a whole
// one. Each block's chroma gives three whole-number offsets and each pixel
// is its luma plus an offset in 16-bit lanes; the saturating narrowing to
// bytes is the limit to 0..255 (how the conversion's numbers become such
// offsets is told with classic_split, studio_expansion, rounded_numbers and
// deep_byte_numbers in conversion.hpp). The byte stages of interpolated
// chroma (chroma_down, interpolated_byte_row) mix a row's chroma across in
// 16-bit lanes and take it as deeper samples.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include "lib/kernels/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/kernels/byte_row_pairs.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "lib/form/chroma_siting.hpp"
#include "lib/kernels/kernel_steps-inl.h"
#include "lib/kernels/kernel_table.hpp"
#include "lib/kernels/target_specific-inl.h"
#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/row_pair.hpp"

HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {
#if PLANEJOIN_VECTOR_TARGET

// In deep_row_pairs.cpp, compiled for the same targets.
void convert_deep_row_pair(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const deep_numbers& n,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);

namespace {

// Studio luma from (t * luma_multiplier) >> 16 with t = 256 L + filler (at
// most 2^15, as the multiplier is): floor((L - 16) * 255 / 219) + bias, and
// one more below 16, where truncation toward zero rounds up. The floor is
// negative exactly below 16, so those are the values below the bias.
HWY_INLINE V16 expand_luma_product(V16 product, const studio_expansion& e) {
  const V16 q = hn::ShiftRight<expansion_shift - 16>(product);
  return add_one_where(q, hn::Lt(q, hn::Set(D16(), e.luma_bias)));
}

// A row's luma in 16-bit lanes, in zip order: as read, expanded to full
// range (biased), or scaled in 2^-F levels.
template <conversion_kind K, class Numbers>
HWY_INLINE void widen_luma(V8 luma, const Numbers& n, V16& lower, V16& upper) {
  if constexpr (K == conversion_kind::classic_studio) {
    // The filler in the low byte, L in the high one: t = 256 L + filler.
    const studio_expansion& e = n.expansion;
    lower = expand_luma_product(
        filled_luma_product<0>(luma, e.luma_filler, e.luma_multiplier), e);
    upper = expand_luma_product(
        filled_luma_product<1>(luma, e.luma_filler, e.luma_multiplier), e);
  } else if constexpr (K == conversion_kind::rounded_studio) {
    // (256 L * luma_factor) >> 16 is (L * luma_factor) >> (luma_shift - F).
    static_assert(rounded_luma_shift - rounded_studio_fraction_bits == 8);
    lower = scaled_luma<0>(luma, n.luma_factor);
    upper = scaled_luma<1>(luma, n.luma_factor);
  } else {
    const D16 d16;
    const V8 zero = hn::Zero(D8());
    lower = hn::BitCast(d16, pixel_zip<0>(luma, zero));
    upper = hn::BitCast(d16, pixel_zip<1>(luma, zero));
  }
}

// A pixel's component before the limit: its luma plus its block's offset,
// or, in 2^-F levels, their sum (saturated: far past 255 anyway) cut to
// whole levels.
template <conversion_kind K>
HWY_INLINE V16 component(V16 luma, V16 offset) {
  static_assert(deep_byte_fraction_bits == rounded_studio_fraction_bits);
  if constexpr (K == conversion_kind::rounded_studio ||
                K == conversion_kind::deep_bytes) {
    return floor_shift_right<rounded_studio_fraction_bits>(
        hn::SaturatedAdd(luma, offset));
  } else {
    return hn::Add(luma, offset);
  }
}

template <int half>
HWY_INLINE V16 double_to_pixels(V16 blocks) {
  return zip_to_pixels<half>(blocks, blocks);
}

// A rounded term with one weight, (c * weight + half) >> cut, as a
// rounding multiply-high of c * 2^(15 - cut).
HWY_INLINE V16 one_weight_term(V16 c, std::int16_t weight, int cut) {
  return hn::MulFixedPoint15(shift_left_by(c, 15 - cut),
                             hn::Set(D16(), weight));
}

// x * units + ((x * fraction) >> 16): a classic factor times x, >> 16. The
// classic factors are the program's own, known here, so their whole units
// multiply by an add or two.
template <int units>
HWY_INLINE V16 split_term(V16 x, std::int16_t fraction) {
  return hn::Add(times<units>(x), times_fraction(x, fraction));
}

// Centred studio chroma C: (255 C) / 224 truncated toward zero, as C plus
// the multiply-high of C and the fraction, and one more (less the sign)
// below 0.
HWY_INLINE V16 expand_chroma(V16 centred, const studio_expansion& e) {
  const V16 floor =
      hn::Add(centred, times_fraction(centred, e.chroma_fraction));
  return hn::Sub(floor, hn::ShiftRight<15>(centred));
}

// A step's worth of two-byte samples in pixel_zip order, as read.
HWY_INLINE void load_deep_step(const std::uint8_t* samples,
                               V16& lower,
                               V16& upper) {
  const DU16 du16;
  const auto* words = reinterpret_cast<const std::uint16_t*>(samples);
  zip_order(hn::LoadU(du16, words), hn::LoadU(du16, words + hn::Lanes(du16)),
            lower, upper);
}

// Two-byte chroma samples centred and brought to the top of 16 bits.
HWY_INLINE V16 normalise_chroma(V16 samples, const deep_byte_numbers& n) {
  return shift_left_by(hn::Sub(samples, hn::Set(D16(), n.centre)),
                       16 - n.input_bits);
}

// The chroma samples of a step, centred, and expanded in classic studio
// range.
template <conversion_kind K, class Numbers>
HWY_INLINE V16 load_chroma(const std::uint8_t* samples, const Numbers& n) {
  const D16 d16;
  if constexpr (K == conversion_kind::deep_bytes) {
    return normalise_chroma(
        hn::LoadU(d16, reinterpret_cast<const std::int16_t*>(samples)), n);
  }
  const V16 centred = hn::Sub(
      hn::BitCast(d16, hn::PromoteTo(DU16(), hn::LoadU(DChroma(), samples))),
      hn::Set(d16, chroma_centre));
  if constexpr (K == conversion_kind::classic_studio) {
    return expand_chroma(centred, n.expansion);
  } else {
    return centred;
  }
}

// The whole-number offsets of the three chroma terms of a step's blocks,
// less the luma's bias in classic studio range.
template <conversion_kind K, class Numbers>
HWY_INLINE void block_offsets(V16 u,
                              V16 v,
                              const Numbers& n,
                              V16& red,
                              V16& green,
                              V16& blue) {
  const D16 d16;
  if constexpr (K == conversion_kind::deep_bytes) {
    const V16 offset = hn::Set(d16, n.offset);
    red = hn::Add(hn::MulFixedPoint15(v, hn::Set(d16, n.red_v)), offset);
    blue = hn::Add(hn::MulFixedPoint15(u, hn::Set(d16, n.blue_u)), offset);
    green = two_weight_term(u, v, n.green.pair, n.green_bias, 15);
  } else if constexpr (K == conversion_kind::rounded_full ||
                       K == conversion_kind::rounded_studio) {
    const int cut = n.chroma_cut();
    red = one_weight_term(v, n.red.v_weight, cut);
    blue = one_weight_term(u, n.blue.u_weight, cut);
    green = two_weight_term(u, v, n.green.pair, n.bias, cut);
    if constexpr (K == conversion_kind::rounded_studio) {
      // The two-weight term has the offset in its bias already.
      red = hn::Add(red, hn::Set(d16, n.offset));
      blue = hn::Add(blue, hn::Set(d16, n.offset));
    }
  } else {
    // The classic factors, the same for both classic kinds (conversion.hpp).
    constexpr classic_split s = classic_split_form;
    red = split_term<s.red_units>(v, s.red_fraction);
    blue = split_term<s.blue_units>(u, s.blue_fraction);
    green = classic_green_term(u, v);
    if constexpr (K == conversion_kind::classic_studio) {
      const V16 bias = hn::Set(d16, n.expansion.luma_bias);
      red = hn::Sub(red, bias);
      green = hn::Sub(green, bias);
      blue = hn::Sub(blue, bias);
    }
  }
}

// One row of a step: its components, stored as R, G, B bytes.
template <conversion_kind K, class Numbers>
HWY_INLINE void convert_row(const std::uint8_t* luma_row,
                            const Numbers& n,
                            V16 red_lower,
                            V16 red_upper,
                            V16 green_lower,
                            V16 green_upper,
                            V16 blue_lower,
                            V16 blue_upper,
                            std::uint8_t* out) {
  const D8 d8;
  V16 lower;
  V16 upper;
  if constexpr (K == conversion_kind::deep_bytes) {
    load_deep_step(luma_row, lower, upper);
    const int up = 15 - n.input_bits;
    const V16 factor = hn::Set(D16(), n.luma_factor);
    lower = hn::MulFixedPoint15(shift_left_by(lower, up), factor);
    upper = hn::MulFixedPoint15(shift_left_by(upper, up), factor);
  } else {
    widen_luma<K>(hn::LoadU(d8, luma_row), n, lower, upper);
  }
  store_pixels(
      component<K>(lower, red_lower), component<K>(upper, red_upper),
      component<K>(lower, green_lower), component<K>(upper, green_upper),
      component<K>(lower, blue_lower), component<K>(upper, blue_upper), out);
}

// The 4:4:4 chroma samples of a step in 16-bit lanes, in the order of the
// luma's (pixel_zip), centred, and expanded in classic studio range.
template <conversion_kind K, class Numbers>
HWY_INLINE void widen_chroma(const std::uint8_t* samples,
                             const Numbers& n,
                             V16& lower,
                             V16& upper) {
  const D8 d8;
  const D16 d16;
  if constexpr (K == conversion_kind::deep_bytes) {
    load_deep_step(samples, lower, upper);
    lower = normalise_chroma(lower, n);
    upper = normalise_chroma(upper, n);
    return;
  }
  const V8 c = hn::LoadU(d8, samples);
  const V8 zero = hn::Zero(d8);
  const V16 centre = hn::Set(d16, chroma_centre);
  lower = hn::Sub(hn::BitCast(d16, pixel_zip<0>(c, zero)), centre);
  upper = hn::Sub(hn::BitCast(d16, pixel_zip<1>(c, zero)), centre);
  if constexpr (K == conversion_kind::classic_studio) {
    lower = expand_chroma(lower, n.expansion);
    upper = expand_chroma(upper, n.expansion);
  }
}

// The offsets of one row's pixels in a step, from its chroma row: each
// block's doubled to its two columns, or in 4:4:4 each pixel's own. `u`
// and `v` point at the step's first chroma sample.
template <conversion_kind K, chroma_layout L, class Numbers>
HWY_INLINE void pixel_offsets(const std::uint8_t* u,
                              const std::uint8_t* v,
                              const Numbers& n,
                              V16& red_lower,
                              V16& red_upper,
                              V16& green_lower,
                              V16& green_upper,
                              V16& blue_lower,
                              V16& blue_upper) {
  if constexpr (!halves_columns(L)) {
    V16 u_lower;
    V16 u_upper;
    V16 v_lower;
    V16 v_upper;
    widen_chroma<K>(u, n, u_lower, u_upper);
    widen_chroma<K>(v, n, v_lower, v_upper);
    block_offsets<K>(u_lower, v_lower, n, red_lower, green_lower, blue_lower);
    block_offsets<K>(u_upper, v_upper, n, red_upper, green_upper, blue_upper);
  } else {
    V16 red;
    V16 green;
    V16 blue;
    const V16 u_blocks = load_chroma<K>(u, n);
    const V16 v_blocks = load_chroma<K>(v, n);
    block_offsets<K>(u_blocks, v_blocks, n, red, green, blue);
    red_lower = double_to_pixels<0>(red);
    red_upper = double_to_pixels<1>(red);
    blue_lower = double_to_pixels<0>(blue);
    blue_upper = double_to_pixels<1>(blue);
    // Where a target works green out from u and v, block_offsets' green
    // goes unused, and the compiler drops it.
    green_lower = green_of_pixels<0, K>(u_blocks, v_blocks, n, green);
    green_upper = green_of_pixels<1, K>(u_blocks, v_blocks, n, green);
  }
}

// One step: Lanes(D8) pixels of each row from luma column c; 4:2:0 rows
// share their chroma's offsets, the others take their own.
template <conversion_kind K, chroma_layout L, class Numbers>
HWY_INLINE void convert_step(const row_pair_buffers& rows,
                             std::size_t c,
                             const Numbers& n,
                             std::uint8_t* top_out,
                             std::uint8_t* bottom_out) {
  // Byte offsets: deep samples take two bytes.
  constexpr std::size_t size = K == conversion_kind::deep_bytes ? 2 : 1;
  const std::size_t j = size * (c >> shifts_of(L).across);
  V16 red_lower;
  V16 red_upper;
  V16 green_lower;
  V16 green_upper;
  V16 blue_lower;
  V16 blue_upper;
  pixel_offsets<K, L>(rows.chroma_u + j, rows.chroma_v + j, n, red_lower,
                      red_upper, green_lower, green_upper, blue_lower,
                      blue_upper);
  convert_row<K>(rows.luma_top + size * c, n, red_lower, red_upper, green_lower,
                 green_upper, blue_lower, blue_upper, top_out);
  if constexpr (!halves_rows(L)) {
    pixel_offsets<K, L>(rows.chroma_u_bottom + j, rows.chroma_v_bottom + j, n,
                        red_lower, red_upper, green_lower, green_upper,
                        blue_lower, blue_upper);
  }
  convert_row<K>(rows.luma_bottom + size * c, n, red_lower, red_upper,
                 green_lower, green_upper, blue_lower, blue_upper, bottom_out);
}

// The whole row pair, with the kind and layout fixed at compile time.
template <conversion_kind K, chroma_layout L, class Numbers>
HWY_NOINLINE void convert_pair(const row_pair_buffers& rows,
                               std::int32_t columns,
                               const Numbers& n,
                               std::uint8_t* top_out,
                               std::uint8_t* bottom_out) {
  // Local copies: the output bytes may alias anything the caller's records
  // point into, so the compiler would read those again after every store.
  const row_pair_buffers in = rows;
  const Numbers numbers = n;
  const std::size_t step = hn::Lanes(D8());
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= step; c += step) {
    if constexpr (K == conversion_kind::deep_bytes) {
      prefetch_ahead<L>(in, c, step);
    }
    convert_step<K, L>(in, c, numbers, top_out + 3 * c, bottom_out + 3 * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  using sample = std::conditional_t<K == conversion_kind::deep_bytes,
                                    std::uint16_t, std::uint8_t>;
  padded_tail<sample, HWY_MAX_BYTES> tail;
  std::uint8_t top[3 * HWY_MAX_BYTES];
  std::uint8_t bottom[3 * HWY_MAX_BYTES];
  convert_step<K, L>(tail.copy(in, c, left), 0, numbers, top, bottom);
  std::memcpy(top_out + 3 * c, top, 3 * left);
  std::memcpy(bottom_out + 3 * c, bottom, 3 * left);
}

template <conversion_kind K, class Numbers>
HWY_INLINE void convert_laid_out(const row_pair_buffers& rows,
                                 std::int32_t columns,
                                 const Numbers& n,
                                 std::uint8_t* top_out,
                                 std::uint8_t* bottom_out) {
  with_layout(rows.layout, [&](auto layout) {
    convert_pair<K, decltype(layout)::value>(rows, columns, n, top_out,
                                             bottom_out);
  });
}

// Interpolated 8-bit chroma (chroma_stages.hpp): samples mixed in 16-bit
// lanes, exact, then converted as deeper samples.

static_assert(mixed_row_padding >= HWY_MAX_BYTES / 2 + 2,
              "mixed rows have room for whole vectors past their end");

// The taps the bilinear filter has (chroma_siting.hpp), for forms of the
// stages compiled with them as constants, so that their multiplies become
// shifts and adds; other taps take a form with them as variables.
constexpr chroma_taps fixed_taps[] = {own_sample_taps, bilinear_taps(0, 1),
                                      bilinear_taps(1, 0), bilinear_taps(1, 1),
                                      bilinear_taps(2, 0)};
constexpr int variable_taps = -1;

// The index in fixed_taps of `t`, or variable_taps.
constexpr int fixed_index(const chroma_taps& t) {
  for (int i = 0; i < static_cast<int>(std::size(fixed_taps)); ++i) {
    if (fixed_taps[i].before == t.before && fixed_taps[i].at == t.at &&
        fixed_taps[i].after == t.after) {
      return i;
    }
  }
  return variable_taps;
}

// before * a + at * b + after * c in 16-bit lanes with the taps `fixed`
// (an index in fixed_taps) or, with variable_taps, `t`; a tap of 0 reads
// and multiplies nothing. The sums wrap, but those that matter fit.
template <int fixed, class V>
HWY_INLINE V mix(const chroma_taps& t, V before, V at, V after) {
  if constexpr (fixed != variable_taps) {
    constexpr chroma_taps f = fixed_taps[fixed];
    V sum = times<f.at>(at);
    if constexpr (f.before != 0) {
      sum = hn::Add(sum, times<f.before>(before));
    }
    if constexpr (f.after != 0) {
      sum = hn::Add(sum, times<f.after>(after));
    }
    return sum;
  } else {
    const hn::DFromV<V> d;
    using T = hn::TFromV<V>;
    V sum = hn::Mul(at, hn::Set(d, static_cast<T>(t.at)));
    if (t.before != 0) {
      sum = hn::Add(sum, hn::Mul(before, hn::Set(d, static_cast<T>(t.before))));
    }
    if (t.after != 0) {
      sum = hn::Add(sum, hn::Mul(after, hn::Set(d, static_cast<T>(t.after))));
    }
    return sum;
  }
}

// Calls f with the index in fixed_taps of each of `taps` as a compile-time
// value, or variable_taps for both where either is not there.
template <class F>
HWY_INLINE void with_fixed_taps(const chroma_taps& first,
                                const chroma_taps& second,
                                F&& f) {
  const int i = fixed_index(first);
  const int j = fixed_index(second);
  const auto call = [&](auto a, auto b) {
    return f(std::integral_constant<int, decltype(a)::value>(),
             std::integral_constant<int, decltype(b)::value>());
  };
  using c0 = std::integral_constant<int, 0>;
  using c1 = std::integral_constant<int, 1>;
  using c2 = std::integral_constant<int, 2>;
  using c3 = std::integral_constant<int, 3>;
  using c4 = std::integral_constant<int, 4>;
  using cv = std::integral_constant<int, variable_taps>;
  // The pairs the sitings give: across (phase 0, 1), and a row down alone.
  if (i == 0 && j == 1) {
    return call(c0(), c1());
  }
  if (i == 2 && j == 3) {
    return call(c2(), c3());
  }
  if (i == j) {
    switch (i) {
      case 0:
        return call(c0(), c0());
      case 1:
        return call(c1(), c1());
      case 2:
        return call(c2(), c2());
      case 3:
        return call(c3(), c3());
      case 4:
        return call(c4(), c4());
      default:
        break;
    }
  }
  return call(cv(), cv());
}

// The chroma of a step's pixels from their blocks' mixed-down samples
// (`s` at the step's first block), mixed across into 16ths (so centred),
// brought to the top of 16 bits, in pixel_zip order.
template <int even_taps, int odd_taps>
HWY_INLINE void pixel_chroma(const std::int16_t* s,
                             const across_taps& taps,
                             V16& lower,
                             V16& upper) {
  const D16 d16;
  constexpr int up = 16 - 8 - interpolated_fraction_bits;
  const V16 before = hn::LoadU(d16, s - 1);
  const V16 at = hn::LoadU(d16, s);
  const V16 after = hn::LoadU(d16, s + 1);
  const V16 even =
      hn::ShiftLeft<up>(mix<even_taps>(taps.phase[0], before, at, after));
  const V16 odd =
      hn::ShiftLeft<up>(mix<odd_taps>(taps.phase[1], before, at, after));
  lower = zip_to_pixels<0>(even, odd);
  upper = zip_to_pixels<1>(even, odd);
}

// The three offsets of pixels' interpolated chroma: each term a rounding
// multiply-high, green the sum of two.
HWY_INLINE void interpolated_offsets(V16 u,
                                     V16 v,
                                     const deep_byte_numbers& n,
                                     V16& red,
                                     V16& green,
                                     V16& blue) {
  const D16 d16;
  const V16 offset = hn::Set(d16, n.offset);
  red = hn::Add(hn::MulFixedPoint15(v, hn::Set(d16, n.red_v)), offset);
  blue = hn::Add(hn::MulFixedPoint15(u, hn::Set(d16, n.blue_u)), offset);
  green =
      hn::Add(hn::Add(hn::MulFixedPoint15(u, hn::Set(d16, n.green.u_weight)),
                      hn::MulFixedPoint15(v, hn::Set(d16, n.green.v_weight))),
              offset);
}

// One step of an interpolated row: Lanes(D8) pixels from column c.
template <int even_taps, int odd_taps>
HWY_INLINE void interpolated_byte_step(const std::uint8_t* luma,
                                       const std::int16_t* u,
                                       const std::int16_t* v,
                                       const across_taps& taps,
                                       const deep_byte_numbers& n,
                                       std::uint8_t* out) {
  V16 u_lower;
  V16 u_upper;
  V16 v_lower;
  V16 v_upper;
  pixel_chroma<even_taps, odd_taps>(u, taps, u_lower, u_upper);
  pixel_chroma<even_taps, odd_taps>(v, taps, v_lower, v_upper);
  V16 red_lower;
  V16 red_upper;
  V16 green_lower;
  V16 green_upper;
  V16 blue_lower;
  V16 blue_upper;
  constexpr conversion_kind K = conversion_kind::deep_bytes;
  interpolated_offsets(u_lower, v_lower, n, red_lower, green_lower, blue_lower);
  interpolated_offsets(u_upper, v_upper, n, red_upper, green_upper, blue_upper);
  // The luma as a sample of the chroma's depth, at the top of 15 bits.
  V16 lower;
  V16 upper;
  widen_luma<conversion_kind::rounded_full>(hn::LoadU(D8(), luma), n, lower,
                                            upper);
  const int luma_up = 15 - n.input_bits + interpolated_fraction_bits;
  const V16 factor = hn::Set(D16(), n.luma_factor);
  lower = hn::MulFixedPoint15(shift_left_by(lower, luma_up), factor);
  upper = hn::MulFixedPoint15(shift_left_by(upper, luma_up), factor);
  store_pixels(
      component<K>(lower, red_lower), component<K>(upper, red_upper),
      component<K>(lower, green_lower), component<K>(upper, green_upper),
      component<K>(lower, blue_lower), component<K>(upper, blue_upper), out);
}

template <int fixed>
HWY_NOINLINE void chroma_down_with(const std::uint8_t* const rows[3],
                                   std::int32_t chroma_columns,
                                   const chroma_taps& taps,
                                   std::int16_t* out) {
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  const std::size_t lanes = hn::Lanes(d16);
  const auto samples = static_cast<std::size_t>(chroma_columns);
  // Local copies: the stores may alias the taps and row pointers.
  const chroma_taps t = taps;
  const std::uint8_t* const before = rows[0];
  const std::uint8_t* const at = rows[1];
  const std::uint8_t* const after = rows[2];
  const auto load = [&](const std::uint8_t* row, std::size_t j) {
    return hn::BitCast(d16, hn::PromoteTo(DU16(), hn::LoadU(d8, row + j)));
  };
  const V16 zero = hn::Zero(d16);
  const V16 centre = hn::Set(d16, static_cast<std::int16_t>(mixed_centre));
  for (std::size_t j = 0; j < samples; j += lanes) {
    hn::StoreU(
        hn::Sub(mix<fixed>(t, t.before != 0 ? load(before, j) : zero,
                           load(at, j), t.after != 0 ? load(after, j) : zero),
                centre),
        d16, out + j);
  }
  // The edge samples, worked out again rather than read back from the
  // vectors just stored.
  const auto mixed = [&](std::size_t j) {
    return static_cast<std::int16_t>(
        (t.before != 0 ? t.before * before[j] : 0) + t.at * at[j] +
        (t.after != 0 ? t.after * after[j] : 0) - mixed_centre);
  };
  out[-1] = mixed(0);
  out[samples] = mixed(samples - 1);
}

template <int even_taps, int odd_taps>
HWY_NOINLINE void interpolated_byte_row_with(const std::uint8_t* luma,
                                             std::int32_t columns,
                                             const std::int16_t* u,
                                             const std::int16_t* v,
                                             const across_taps& taps,
                                             const deep_byte_numbers& n,
                                             std::uint8_t* out) {
  const across_taps t = taps;
  const deep_byte_numbers numbers = n;
  const std::size_t step = hn::Lanes(D8());
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= step; c += step) {
    interpolated_byte_step<even_taps, odd_taps>(luma + c, u + c / 2, v + c / 2,
                                                t, numbers, out + 3 * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  // The last pixels from a copy of their luma padded to a whole step (the
  // mixed rows have room for it), through room of their own.
  alignas(64) std::uint8_t tail_luma[HWY_MAX_BYTES] = {};
  alignas(64) std::uint8_t tail_out[3 * HWY_MAX_BYTES];
  std::memcpy(tail_luma, luma + c, left);
  interpolated_byte_step<even_taps, odd_taps>(tail_luma, u + c / 2, v + c / 2,
                                              t, numbers, tail_out);
  std::memcpy(out + 3 * c, tail_out, 3 * left);
}

}  // namespace

void chroma_down(const std::uint8_t* const rows[3],
                 std::int32_t chroma_columns,
                 const chroma_taps& taps,
                 std::int16_t* out) {
  with_fixed_taps(taps, taps, [&](auto fixed, auto) {
    chroma_down_with<decltype(fixed)::value>(rows, chroma_columns, taps, out);
  });
}

void interpolated_byte_row(const std::uint8_t* luma,
                           std::int32_t columns,
                           const std::int16_t* u,
                           const std::int16_t* v,
                           const across_taps& taps,
                           const deep_byte_numbers& n,
                           std::uint8_t* out) {
  with_fixed_taps(taps.phase[0], taps.phase[1], [&](auto even, auto odd) {
    interpolated_byte_row_with<decltype(even)::value, decltype(odd)::value>(
        luma, columns, u, v, taps, n, out);
  });
}

// Every conversion's row pair: the byte kinds here, the deep one in 32-bit
// lanes.
void convert_row_pair(const row_pair_buffers& rows,
                      std::int32_t columns,
                      const conversion& how,
                      std::uint8_t* top_out,
                      std::uint8_t* bottom_out) {
  switch (how.kind()) {
    case conversion_kind::classic_full:
      return convert_laid_out<conversion_kind::classic_full>(
          rows, columns, *std::get_if<classic_numbers>(&how.numbers), top_out,
          bottom_out);
    case conversion_kind::classic_studio:
      return convert_laid_out<conversion_kind::classic_studio>(
          rows, columns, *std::get_if<classic_studio_numbers>(&how.numbers),
          top_out, bottom_out);
    case conversion_kind::rounded_full:
      return convert_laid_out<conversion_kind::rounded_full>(
          rows, columns, *std::get_if<rounded_numbers>(&how.numbers), top_out,
          bottom_out);
    case conversion_kind::rounded_studio:
      return convert_laid_out<conversion_kind::rounded_studio>(
          rows, columns, *std::get_if<rounded_numbers>(&how.numbers), top_out,
          bottom_out);
    case conversion_kind::deep_bytes:
      return convert_laid_out<conversion_kind::deep_bytes>(
          rows, columns, *std::get_if<deep_byte_numbers>(&how.numbers), top_out,
          bottom_out);
    case conversion_kind::deep:
      return convert_deep_row_pair(rows, columns,
                                   *std::get_if<deep_numbers>(&how.numbers),
                                   top_out, bottom_out);
  }
}

// This target's entries of the dispatch tables below.
packed_row_pair_kernel row_pair_kernel() {
  return convert_row_pair;
}

std::size_t vector_bytes() {
  return register_bytes();
}

#else  // the records path stands for Highway's fallback

packed_row_pair_kernel row_pair_kernel() {
  return nullptr;
}

std::size_t vector_bytes() {
  return 0;
}

#endif  // a vector target
}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "lib/kernels/dispatch_index.hpp"

namespace planejoin::kernel {

PLANEJOIN_EXPORT(row_pair_kernel);
PLANEJOIN_EXPORT(vector_bytes);

packed_row_pair_kernel row_pair_kernel_of(std::int64_t target) {
  return HWY_DISPATCH_TABLE(row_pair_kernel)[dispatch_index(target)]();
}

std::size_t vector_bytes_of(std::int64_t target) {
  return HWY_DISPATCH_TABLE(vector_bytes)[dispatch_index(target)]();
}

}  // namespace planejoin::kernel
#endif  // HWY_ONCE

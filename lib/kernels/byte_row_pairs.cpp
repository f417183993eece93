// The row-pair kernels into 8-bit images, in 16-bit lanes, and the entry
// of every row-pair conversion (the deep ones are in deep_row_pairs.cpp).
// Written once in Highway's portable vectors and compiled for each target
// of kernel_targets.hpp: this file includes itself once per target through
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
// deep_byte_numbers in conversion.hpp).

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

#include "convert/row_pair.hpp"
#include "lib/kernels/byte_steps-inl.h"
#include "lib/kernels/kernel_steps-inl.h"
#include "lib/kernels/kernel_table.hpp"
#include "lib/kernels/target_specific-inl.h"

HWY_BEFORE_NAMESPACE();
namespace planejoin_kernel {
namespace HWY_NAMESPACE {
#if PLANEJOIN_VECTOR_TARGET

// In deep_row_pairs.cpp, compiled for the same targets.
void convert_deep_row_pair(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const deep_numbers& n,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);

namespace {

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

}  // namespace

// This target's entries of the dispatch tables below.
packed_row_pair_kernel row_pair_kernel() {
  return convert_row_pair;
}

std::size_t vector_bytes() {
  return hn::Lanes(D8());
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
}  // namespace planejoin_kernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "lib/kernels/dispatch_index.hpp"

namespace planejoin_kernel {

PLANEJOIN_EXPORT(row_pair_kernel);
PLANEJOIN_EXPORT(vector_bytes);

packed_row_pair_kernel row_pair_kernel_of(std::int64_t target) {
  return HWY_DISPATCH_TABLE(row_pair_kernel)[dispatch_index(target)]();
}

std::size_t vector_bytes_of(std::int64_t target) {
  return HWY_DISPATCH_TABLE(vector_bytes)[dispatch_index(target)]();
}

}  // namespace planejoin_kernel
#endif  // HWY_ONCE

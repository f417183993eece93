// The vector kernels, written once in Highway's portable vectors and
// compiled for each target of kernel_targets.hpp (this file includes itself
// once per target through foreach_target.h). Every function below the
// target pragma is compiled for its own target only and lives in that
// target's namespace; nothing here is compiled with a later instruction set
// for all processors. The kernel tests hold every target to the records
// path.
//
// The source is built three times, PLANEJOIN_KERNEL_PART choosing the part,
// so that two cores compile it side by side:
//
// 1. Row pairs straight into packed R, G, B bytes, and the table of the
//    targets compiled. A step converts one vector of luma samples of each
//    row, and the chroma of half as many blocks (4:2:0 and 4:2:2; 4:4:4 has
//    a chroma sample a pixel, and 4:2:2 and 4:4:4 rows each their own
//    chroma row); the columns left after the last whole step go through the
//    same step on copies padded to a whole one. Each block's chroma gives
//    three whole-number offsets and each pixel is its luma plus an offset in
//    16-bit lanes; the saturating narrowing to bytes is the limit to 0..255
//    (how the conversion's numbers become such offsets is told with
//    classic_split, studio_expansion, rounded_numbers and deep_byte_numbers
//    in conversion.hpp). The byte stages of interpolated chroma
//    (chroma_down, interpolated_byte_row) share these steps: a row's
//    chroma is mixed across in 16-bit lanes and taken as deeper samples.
// 2. Deep conversions (deep_numbers) into packed components: two-byte
//    samples (least significant first) and 32-bit arithmetic. A step
//    converts one vector of 16-bit luma samples of each row, widened to two
//    vectors of 32-bit lanes in unpack order; 4:2:0 and 4:2:2 chroma terms
//    are doubled to their columns in the same order, 4:4:4 ones widened as
//    the luma, and the narrowing puts the pixels back in place. Part 1 hands
//    these over.
// 3. The term stages of interpolated chroma (chroma_stages.hpp), in
//    32-bit lanes as the deep conversion computes, each giving the bytes of
//    its scalar reference exactly. The columns left after the last whole
//    vector go through the same steps on copies padded to a whole one, so
//    nothing is read past the rows the stages are given; rows of terms have
//    room for a whole vector past their end (term_row_padding).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include "lib/stages/kernel_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lib/stages/vector_kernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "lib/stages/chroma_stages.hpp"
#include "lib/stages/row_pair.hpp"
#include "lib/stages/row_pair_kernels.hpp"

// Lane types and helpers that every part shares, compiled anew for each
// target.
#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<std::uint8_t>;
using D16 = hn::ScalableTag<std::int16_t>;
using DU16 = hn::ScalableTag<std::uint16_t>;
using D32 = hn::ScalableTag<std::int32_t>;
using DChroma = hn::Rebind<std::uint8_t, D16>;  // a sample per 16-bit lane
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
using VU16 = hn::Vec<DU16>;
using V32 = hn::Vec<D32>;

// Defined anew for each target, as this file is read once per target.
#undef PLANEJOIN_SVE
#if HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2
#define PLANEJOIN_SVE 1
#else
#define PLANEJOIN_SVE 0
#endif

// The lower (half 0) or upper (half 1) halves of a and b interleaved, in
// the order the processor's own unpacks give: per 128-bit block on x86 and
// NEON, over the whole vector on SVE.
template <int half, class V>
HWY_INLINE V unpack(V a, V b) {
#if PLANEJOIN_SVE
  if constexpr (half == 0) {
    return svzip1(a, b);
  } else {
    return svzip2(a, b);
  }
#else
  const hn::DFromV<V> d;
  if constexpr (half == 0) {
    return hn::InterleaveLower(d, a, b);
  } else {
    return hn::InterleaveUpper(d, a, b);
  }
#endif
}

template <class V>
HWY_INLINE V shift_left_by(V v, int bits) {
#if PLANEJOIN_SVE
  return hn::Shl(v, hn::Set(hn::DFromV<V>(), static_cast<hn::TFromV<V>>(bits)));
#else
  return hn::ShiftLeftSame(v, bits);
#endif
}

template <class V>
HWY_INLINE V shift_right_by(V v, int bits) {
#if PLANEJOIN_SVE
  return hn::Shr(v, hn::Set(hn::DFromV<V>(), static_cast<hn::TFromV<V>>(bits)));
#else
  return hn::ShiftRightSame(v, bits);
#endif
}

// x >> bits of signed 16-bit lanes, rounding down. On x86 as the
// multiply-high by 2^(16 - bits), the same value: the cores of AMD's Zen
// line issue vector shifts to the two pipes that also take the shuffles,
// which the packed conversions are full of, and multiplies to others
// (Intel's cores keep shifts and shuffles apart, and take either alike).
template <int bits>
HWY_INLINE V16 floor_shift_right(V16 x) {
  static_assert(bits > 0 && bits < 16);
#if HWY_ARCH_X86
  return hn::MulHigh(
      x, hn::Set(D16(), static_cast<std::int16_t>(1 << (16 - bits))));
#else
  return hn::ShiftRight<bits>(x);
#endif
}

// The samples of a row pair's last columns, copied into room padded to a
// whole step, so nothing is read past the rows; the copy's rows begin at
// column `c` of the pair's.
template <typename Sample, std::size_t pixels>
struct padded_tail {
  Sample luma_top[pixels] = {};
  Sample luma_bottom[pixels] = {};
  Sample chroma[4][pixels] = {};

  row_pair_buffers copy(const row_pair_buffers& rows,
                        std::size_t c,
                        std::size_t left) {
    const std::size_t sample = sizeof(Sample);
    const int across = shifts_of(rows.layout).across;
    const std::size_t j = c >> across;
    const std::size_t chroma_left = (left + (1u << across) - 1) >> across;
    std::memcpy(luma_top, rows.luma_top + sample * c, sample * left);
    std::memcpy(luma_bottom, rows.luma_bottom + sample * c, sample * left);
    const std::uint8_t* from[4] = {rows.chroma_u, rows.chroma_v,
                                   rows.chroma_u_bottom, rows.chroma_v_bottom};
    const int planes = halves_rows(rows.layout) ? 2 : 4;
    for (int p = 0; p < planes; ++p) {
      std::memcpy(chroma[p], from[p] + sample * j, sample * chroma_left);
    }
    const auto bytes = [](const Sample* row) {
      return reinterpret_cast<const std::uint8_t*>(row);
    };
    return {bytes(luma_top),  bytes(luma_bottom), bytes(chroma[0]),
            bytes(chroma[1]), rows.layout,        bytes(chroma[2]),
            bytes(chroma[3])};
  }
};

// The deep conversion's terms (deep_numbers), in 32-bit lanes.
using DU32 = hn::ScalableTag<std::uint32_t>;

// floor(x * F / 65536) of unsigned samples: x * low needs all 32 bits.
// Without `split` every low half is 0 and the term one multiply.
template <bool split>
HWY_INLINE V32 luma_term(V32 x, const deep_factor& f) {
  const D32 d32;
  const DU32 du32;
  if constexpr (!split) {
    return hn::Mul(x, hn::Set(d32, f.high));
  }
  const auto part = hn::ShiftRight<16>(
      hn::Mul(hn::BitCast(du32, x), hn::Set(du32, std::uint32_t{f.low})));
  return hn::Add(hn::Mul(x, hn::Set(d32, f.high)), hn::BitCast(d32, part));
}

// floor(x * F / 65536) of centred samples: |x| <= 2^15, so x * low fits.
template <bool split>
HWY_INLINE V32 chroma_term(V32 x, const deep_factor& f) {
  const D32 d32;
  if constexpr (!split) {
    return hn::Mul(x, hn::Set(d32, f.high));
  }
  return hn::Add(
      hn::Mul(x, hn::Set(d32, f.high)),
      hn::ShiftRight<16>(hn::Mul(x, hn::Set(d32, std::int32_t{f.low}))));
}

// Calls `f` with the layout as a compile-time value, for the pipelines
// built for each layout.
template <class F>
HWY_INLINE void with_layout(chroma_layout layout, F&& f) {
  switch (layout) {
    case chroma_layout::yuv420:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv420>());
    case chroma_layout::yuv422:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv422>());
    case chroma_layout::yuv444:
      return f(std::integral_constant<chroma_layout, chroma_layout::yuv444>());
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#if PLANEJOIN_KERNEL_PART == 1

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {

// In the chroma part of this source, compiled for the same targets.
extern const interpolation_stages chroma_stages;

// In the deep part of this source, compiled for the same targets.
void convert_deep_row_pair(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const deep_numbers& n,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out);

namespace {

// Constant lanes for byte shuffles and permutes, aligned for whole loads.
template <typename T, int lanes>
struct alignas(64) index_table {
  T lane[lanes];
};

#if HWY_TARGET == HWY_AVX3_DL
// Two-source permutes that interleave the lower or upper halves of two
// whole vectors, of bytes or of 16-bit lanes.

template <typename T, int lanes>
constexpr index_table<T, lanes> zip_indices(int half) {
  index_table<T, lanes> t{};
  for (int i = 0; i < lanes / 2; ++i) {
    t.lane[2 * i] = static_cast<T>(half * lanes / 2 + i);
    t.lane[2 * i + 1] = static_cast<T>(lanes + half * lanes / 2 + i);
  }
  return t;
}

constexpr index_table<std::uint8_t, 64> byte_zips[2] = {
    zip_indices<std::uint8_t, 64>(0), zip_indices<std::uint8_t, 64>(1)};
constexpr index_table<std::uint16_t, 32> word_zips[2] = {
    zip_indices<std::uint16_t, 32>(0), zip_indices<std::uint16_t, 32>(1)};

// The lower (half 0) or upper (half 1) halves of a and b interleaved across
// the whole vector, by one two-source permute.
template <int half, class V>
HWY_INLINE V whole_zip(V a, V b) {
  if constexpr (sizeof(hn::TFromV<V>) == 1) {
    return V{_mm512_permutex2var_epi8(
        a.raw, _mm512_load_si512(byte_zips[half].lane), b.raw)};
  } else {
    return V{_mm512_permutex2var_epi16(
        a.raw, _mm512_load_si512(word_zips[half].lane), b.raw)};
  }
}
#endif

// The order of a row's pixels in 16-bit lanes. pixel_zip<half> makes
// 16-bit lanes of bytes of a (low) and b (high); double_to_pixels<half>
// gives each such lane its block's offset; store_pixels puts the pixels
// back in place. On x86 and NEON the lanes follow the unpack order, half 0
// holding the lower pixels of each block; with the byte permutes of
// AVX-512 VBMI the whole vector's order. On SVE half 0 holds the even
// pixels and half 1 the odd ones, so lane j of each is block j, the offsets
// need no doubling, and SVE2 narrows both halves straight into pixel order.
template <int half>
HWY_INLINE V8 pixel_zip(V8 a, V8 b) {
#if HWY_TARGET == HWY_AVX3_DL
  return whole_zip<half>(a, b);
#elif PLANEJOIN_SVE
  if constexpr (half == 0) {
    return svtrn1(a, b);
  } else {
    return svtrn2(a, b);
  }
#else
  return unpack<half>(a, b);
#endif
}

// The pixels of a step's blocks in the order of pixel_zip, from the values
// of each block's left (even) and right (odd) pixel; double_to_pixels gives
// both the block's.
template <int half>
HWY_INLINE V16 zip_to_pixels(V16 even, V16 odd) {
#if HWY_TARGET == HWY_AVX3_DL
  return whole_zip<half>(even, odd);
#elif PLANEJOIN_SVE
  return half == 0 ? even : odd;
#else
  return unpack<half>(even, odd);
#endif
}

template <int half>
HWY_INLINE V16 double_to_pixels(V16 blocks) {
  return zip_to_pixels<half>(blocks, blocks);
}

// 16-bit lanes to bytes limited to 0..255, the inverse of pixel_zip with
// zeros as the high bytes (AVX-512 VBMI's store_pixels packs its own way).
HWY_INLINE V8 narrow_to_bytes(V16 lower, V16 upper) {
  const D8 d8;
#if HWY_TARGET == HWY_SSE4
  return V8{_mm_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX2
  return V8{_mm256_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX3
  return V8{_mm512_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_SVE2
  (void)d8;
  return svqxtunt_s16(svqxtunb_s16(lower), upper);  // even bytes, then odd
#elif HWY_TARGET == HWY_SVE
  const D16 d16;
  const V16 zero = hn::Zero(d16);
  const V16 top = hn::Set(d16, 255);
  const V16 even = hn::Min(hn::Max(lower, zero), top);
  const V16 odd = hn::Min(hn::Max(upper, zero), top);
  return svtrn1(hn::BitCast(d8, even), hn::BitCast(d8, odd));
#else  // one 128-bit block a vector: the halves in order
  const hn::Half<D8> half;
  return hn::Combine(d8, hn::DemoteTo(half, upper), hn::DemoteTo(half, lower));
#endif
}

// 32-bit sums of (u, v) pairs unpacked from 16-bit lanes, back to 16-bit
// lanes in block order; every value here fits 16 bits.
HWY_INLINE V16 narrow_pairs(V32 lower, V32 upper) {
  const D16 d16;
#if PLANEJOIN_SVE
  return hn::ConcatEven(d16, hn::BitCast(d16, upper), hn::BitCast(d16, lower));
#else
  return hn::ReorderDemote2To(d16, lower, upper);
#endif
}

// (x * fraction) >> 16 of signed lanes, rounding down. NEON has no
// multiply-high of 16-bit lanes (it widens both halves and takes the high
// ones: three instructions), but its doubling one, halved, is the same
// value: it saturates only for -32768 times -32768, which no fraction here
// meets.
HWY_INLINE V16 times_fraction(V16 x, std::int16_t fraction) {
#if HWY_TARGET == HWY_NEON
  return V16{vshrq_n_s16(vqdmulhq_n_s16(x.raw, fraction), 1)};
#else
  return hn::MulHigh(x, hn::Set(D16(), fraction));
#endif
}

// u_weight * u + v_weight * v in 32 bits for (u, v) pairs in 16-bit lanes.
HWY_INLINE V32 pair_sums(V16 pairs, std::int32_t weight_pair) {
  const D16 d16;
  const D32 d32;
  V32 odd = hn::Zero(d32);
  const V32 even = hn::ReorderWidenMulAccumulate(
      d32, pairs, hn::BitCast(d16, hn::Set(d32, weight_pair)), hn::Zero(d32),
      odd);
  return hn::RearrangeToOddPlusEven(even, odd);
}

#if HWY_TARGET == HWY_NEON || PLANEJOIN_SVE
// start + u_weight * u + v_weight * v in 32 bits, by widening multiplies of
// u and v as they stand, where pairing them and summing the pairs took
// twice the instructions: the lower and upper blocks of a vector on NEON,
// the even and odd ones on SVE (SVE2 widens them as it multiplies, SVE by
// a sign extension and a shift of the 32-bit lanes they sit in).
// (Sizeless SVE vectors cannot be members of a struct, hence the two out
// parameters.)
HWY_INLINE void weighted_sums(V16 u,
                              V16 v,
                              std::int32_t weight_pair,
                              V32 start,
                              V32& first,
                              V32& second) {
  const auto u_weight = static_cast<std::int16_t>(weight_pair & 0xffff);
  const auto v_weight = static_cast<std::int16_t>(weight_pair >> 16);
#if HWY_TARGET == HWY_NEON
  first = V32{vmlal_n_s16(vmlal_n_s16(start.raw, vget_low_s16(u.raw), u_weight),
                          vget_low_s16(v.raw), v_weight)};
  second = V32{vmlal_high_n_s16(vmlal_high_n_s16(start.raw, u.raw, u_weight),
                                v.raw, v_weight)};
#elif HWY_TARGET == HWY_SVE2
  first = svmlalb_n_s32(svmlalb_n_s32(start, u, u_weight), v, v_weight);
  second = svmlalt_n_s32(svmlalt_n_s32(start, u, u_weight), v, v_weight);
#else
  const svbool_t all = svptrue_b32();
  const auto both = [&](svint32_t u_wide, svint32_t v_wide) {
    return svmla_n_s32_x(all, svmla_n_s32_x(all, start, u_wide, u_weight),
                         v_wide, v_weight);
  };
  const svint32_t u_lanes = svreinterpret_s32_s16(u);
  const svint32_t v_lanes = svreinterpret_s32_s16(v);
  first = both(svexth_s32_x(all, u_lanes), svexth_s32_x(all, v_lanes));
  second =
      both(svasr_n_s32_x(all, u_lanes, 16), svasr_n_s32_x(all, v_lanes, 16));
#endif
}

// The low (half 0) or high (half 1) 16-bit halves of weighted_sums' two
// vectors, back in block order.
template <int half>
HWY_INLINE V16 block_order_halves(V32 first, V32 second) {
#if HWY_TARGET == HWY_NEON
  const int16x8_t a = vreinterpretq_s16_s32(first.raw);
  const int16x8_t b = vreinterpretq_s16_s32(second.raw);
  return V16{half == 0 ? vuzp1q_s16(a, b) : vuzp2q_s16(a, b)};
#else
  const svint16_t a = svreinterpret_s16_s32(first);
  const svint16_t b = svreinterpret_s16_s32(second);
  return half == 0 ? svtrn1_s16(a, b) : svtrn2_s16(a, b);
#endif
}
#endif

// (u_weight * u + v_weight * v + bias) >> shift in 32 bits, for each block:
// weighted_sums on NEON and SVE, elsewhere the (u, v) pairs multiplied by
// the weights and summed pairwise.
HWY_INLINE V16 two_weight_term(V16 u,
                               V16 v,
                               std::int32_t weight_pair,
                               std::int32_t bias,
                               int shift) {
#if HWY_TARGET == HWY_NEON || PLANEJOIN_SVE
  V32 first;
  V32 second;
  weighted_sums(u, v, weight_pair, hn::Set(D32(), bias), first, second);
  return block_order_halves<0>(shift_right_by(first, shift),
                               shift_right_by(second, shift));
#else
  const D32 d32;
  const auto sums = [&](V16 pairs) {
    return shift_right_by(
        hn::Add(pair_sums(pairs, weight_pair), hn::Set(d32, bias)), shift);
  };
  return narrow_pairs(sums(unpack<0>(u, v)), sums(unpack<1>(u, v)));
#endif
}

// A rounded term with one weight, (c * weight + half) >> cut, as a
// rounding multiply-high of c * 2^(15 - cut).
HWY_INLINE V16 one_weight_term(V16 c, std::int16_t weight, int cut) {
  return hn::MulFixedPoint15(shift_left_by(c, 15 - cut),
                             hn::Set(D16(), weight));
}

// x times a weight known at compile time.
template <int weight, class V>
HWY_INLINE V times(V x) {
  static_assert(weight > 0 && weight <= 4);
  if constexpr (weight == 1) {
    return x;
  } else if constexpr (weight == 2) {
    return hn::Add(x, x);
  } else if constexpr (weight == 3) {
    return hn::Add(hn::Add(x, x), x);
  } else {
    return hn::ShiftLeft<2>(x);
  }
}

// x * units + ((x * fraction) >> 16): a classic factor times x, >> 16. The
// classic factors are the program's own, known here, so their whole units
// multiply by an add or two.
template <int units>
HWY_INLINE V16 split_term(V16 x, std::int16_t fraction) {
  return hn::Add(times<units>(x), times_fraction(x, fraction));
}

// Green's classic term for each block, (u_weight * (u + v) + v_weight * v)
// >> 16 (classic_split): on NEON and SVE the high halves of weighted_sums.
HWY_INLINE V16 classic_green_term(V16 u, V16 v) {
  constexpr classic_split s = classic_split_form;
  static_assert(s.green_shift == 16);
  const V16 joint = hn::Add(u, v);
#if HWY_TARGET == HWY_NEON || PLANEJOIN_SVE
  V32 first;
  V32 second;
  weighted_sums(joint, v, s.green_weights, hn::Zero(D32()), first, second);
  return block_order_halves<1>(first, second);
#else
  return two_weight_term(joint, v, s.green_weights, 0, s.green_shift);
#endif
}

// Centred studio chroma C: (255 C) / 224 truncated toward zero, as C plus
// the multiply-high of C and the fraction, and one more (less the sign)
// below 0.
HWY_INLINE V16 expand_chroma(V16 centred, const studio_expansion& e) {
  const V16 floor =
      hn::Add(centred, times_fraction(centred, e.chroma_fraction));
  return hn::Sub(floor, hn::ShiftRight<15>(centred));
}

// Studio luma from (t * luma_multiplier) >> 16 with t = 256 L + filler (at
// most 2^15, as the multiplier is): floor((L - 16) * 255 / 219) + bias, and
// one more below 16, where truncation toward zero rounds up. The floor is
// negative exactly below 16, so those are the values below the bias.
HWY_INLINE V16 expand_luma_product(V16 product, const studio_expansion& e) {
  const D16 d16;
  const V16 q = hn::ShiftRight<expansion_shift - 16>(product);
  const auto below = hn::Lt(q, hn::Set(d16, e.luma_bias));
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  // The compare gives a mask register: one masked add, where a mask made a
  // vector and subtracted takes two.
  return V16{
      _mm512_mask_add_epi16(q.raw, below.raw, q.raw, hn::Set(d16, 1).raw)};
#else
  return hn::Sub(q, hn::VecFromMask(d16, below));
#endif
}

HWY_INLINE V16 expand_luma(VU16 t, const studio_expansion& e) {
  return expand_luma_product(
      hn::BitCast(D16(), hn::MulHigh(t, hn::Set(DU16(), e.luma_multiplier))),
      e);
}

// Samples of more than 8 bits to an 8-bit image (deep_byte_numbers): two
// vectors of 16-bit samples, pixels 0..n-1 and n..2n-1 of a step, put in the
// order pixel_zip gives a step of bytes.
HWY_INLINE void zip_order(VU16 a, VU16 b, V16& lower, V16& upper) {
  const D16 d16;
#if HWY_TARGET == HWY_AVX2
  lower = V16{_mm256_permute2x128_si256(a.raw, b.raw, 0x20)};
  upper = V16{_mm256_permute2x128_si256(a.raw, b.raw, 0x31)};
#elif HWY_TARGET == HWY_AVX3
  lower = V16{_mm512_shuffle_i64x2(a.raw, b.raw, _MM_SHUFFLE(2, 0, 2, 0))};
  upper = V16{_mm512_shuffle_i64x2(a.raw, b.raw, _MM_SHUFFLE(3, 1, 3, 1))};
#elif PLANEJOIN_SVE
  const DU16 du16;
  lower = hn::BitCast(d16, hn::ConcatEven(du16, b, a));
  upper = hn::BitCast(d16, hn::ConcatOdd(du16, b, a));
#else  // SSE4, NEON and AVX-512 VBMI: the halves in order
  lower = hn::BitCast(d16, a);
  upper = hn::BitCast(d16, b);
#endif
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

// A row's luma in 16-bit lanes, in zip order: as read, expanded to full
// range (biased), or scaled in 2^-F levels.
template <conversion_kind K, class Numbers>
HWY_INLINE void widen_luma(V8 luma, const Numbers& n, V16& lower, V16& upper) {
  const D8 d8;
  const D16 d16;
  const DU16 du16;
  const V8 zero = hn::Zero(d8);
#if HWY_TARGET == HWY_NEON
  // NEON has no 16-bit multiply-high (it makes one of two widening
  // multiplies and an unzip), but its doubling one of t / 2 is the same
  // value, and t / 2 comes of one widening multiply-add of the bytes (the
  // multipliers and the halves stay below 2^15, and the filler is even:
  // luma_expansion and rounded_form see to it).
  const uint8x16_t bytes = luma.raw;
  if constexpr (K == conversion_kind::classic_studio) {
    const uint16x8_t half_filler = vdupq_n_u16(n.expansion.luma_filler / 2);
    const auto multiplier =
        static_cast<std::int16_t>(n.expansion.luma_multiplier);
    const auto product = [&](uint16x8_t half) {
      return V16{vqdmulhq_n_s16(vreinterpretq_s16_u16(half), multiplier)};
    };
    lower = expand_luma_product(
        product(vmlal_u8(half_filler, vget_low_u8(bytes), vdup_n_u8(128))),
        n.expansion);
    upper = expand_luma_product(
        product(vmlal_high_u8(half_filler, bytes, vdupq_n_u8(128))),
        n.expansion);
    return;
  }
  if constexpr (K == conversion_kind::rounded_studio) {
    // 128 L, whose doubling multiply-high is (256 L * luma_factor) >> 16.
    const auto factor = static_cast<std::int16_t>(n.luma_factor);
    lower = V16{vqdmulhq_n_s16(
        vreinterpretq_s16_u16(vshll_n_u8(vget_low_u8(bytes), 7)), factor)};
    upper = V16{vqdmulhq_n_s16(vreinterpretq_s16_u16(vshll_high_n_u8(bytes, 7)),
                               factor)};
    return;
  }
#endif
  if constexpr (K == conversion_kind::classic_studio) {
    // The filler in the low byte, L in the high one: t = 256 L + filler.
    const V8 filler = hn::Set(d8, n.expansion.luma_filler);
    lower =
        expand_luma(hn::BitCast(du16, pixel_zip<0>(filler, luma)), n.expansion);
    upper =
        expand_luma(hn::BitCast(du16, pixel_zip<1>(filler, luma)), n.expansion);
  } else if constexpr (K == conversion_kind::rounded_studio) {
    // (256 L * luma_factor) >> 16 is (L * luma_factor) >> (luma_shift - F).
    static_assert(rounded_luma_shift - rounded_studio_fraction_bits == 8);
    const VU16 factor = hn::Set(du16, n.luma_factor);
    lower = hn::BitCast(
        d16, hn::MulHigh(hn::BitCast(du16, pixel_zip<0>(zero, luma)), factor));
    upper = hn::BitCast(
        d16, hn::MulHigh(hn::BitCast(du16, pixel_zip<1>(zero, luma)), factor));
  } else {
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

#if HWY_TARGET == HWY_AVX3_DL
// The pixels' components in bytes, limited to 0..255, in the places the
// saturating packs leave them: red and green of pixels 0..31 in one vector
// and of 32..63 in another, each 128-bit lane holding the red of 8 pixels
// and then their green; the blue of all 64 in a third, lane i holding
// pixels 8i.. and then 32 + 8i...
constexpr int red_green_position(int pixel, int component) {
  return 16 * ((pixel % 32) / 8) + 8 * component + pixel % 8;
}
constexpr int blue_position(int pixel) {
  return 16 * ((pixel % 32) / 8) + pixel % 8 + (pixel >= 32 ? 8 : 0);
}

// Output bytes first..first+63 of 64 pixels, from the red-green vector of
// their half (indices 0..63) and the blue vector (64..127).
constexpr index_table<std::uint8_t, 64> interleave(int first) {
  index_table<std::uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) {
    const int byte = first + i;
    const int pixel = byte / 3 < 64 ? byte / 3 : 63;
    const int component = byte % 3;
    t.lane[i] = static_cast<std::uint8_t>(
        component == 2 ? 64 + blue_position(pixel)
                       : red_green_position(pixel, component));
  }
  return t;
}

// The output of 64 pixels in four pieces: bytes 0..63 and 64..95 from the
// first half's pixels, 96..159 and 160..191 from the second half's.
constexpr int piece_first[4] = {0, 64, 96, 160};
constexpr index_table<std::uint8_t, 64> interleave_index[4] = {
    interleave(0), interleave(64), interleave(96), interleave(160)};
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
// Without a byte permute across 128-bit blocks, each block is interleaved
// on its own. After the saturating packs of the unpack order, block i of
// three vectors holds the components of pixels 16i..16i+15: red then green
// of the first eight, red then green of the last eight, and the blue of all
// sixteen; their 48 output bytes are three pieces of 16. Each piece's
// shuffle reads fewer than 16 bytes of red and green, and the blue it takes
// fits the bytes it leaves: so the blue is shuffled once to sit there for
// all three pieces, each piece is a blend of its red-green source with that
// blue, and one in-block shuffle puts it in order (the middle piece's
// source is itself a blend of both red-green vectors, whose bytes it reads
// lie in 32-bit lanes of their own). Four shuffles and four blends a block,
// where shuffling each source into each piece and joining them took seven
// shuffles and four ors (and the generic interleaving store, nine and six).
constexpr int piece_pixel(int piece, int i) {
  return (16 * piece + i) / 3;
}
constexpr int piece_component(int piece, int i) {
  return (16 * piece + i) % 3;
}

// The piece holding a pixel's blue.
constexpr int blue_piece(int pixel) {
  return (3 * pixel + 2) / 16;
}

// The byte of its red-green vector holding a pixel's red or green.
constexpr int red_green_byte(int pixel, int component) {
  return 8 * component + pixel % 8;
}

// The bytes of its red-green source a piece reads, one bit a byte.
constexpr unsigned red_green_read(int piece) {
  unsigned read = 0;
  for (int i = 0; i < 16; ++i) {
    if (piece_component(piece, i) != 2) {
      read |= 1u << red_green_byte(piece_pixel(piece, i),
                                   piece_component(piece, i));
    }
  }
  return read;
}

// Where the arranged blue holds each pixel's blue: in a byte its piece's
// red and green leave, the lowest not taken.
struct blue_layout {
  int place[16];
};
constexpr blue_layout arrange_blue() {
  blue_layout b{};
  unsigned taken = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    const unsigned open = ~red_green_read(blue_piece(pixel)) & ~taken & 0xffffu;
    if (open == 0) {
      conversion_detail::fails_to_derive(
          "a piece's blue does not fit beside its red and green");
    }
    b.place[pixel] = __builtin_ctz(open);
    taken |= 1u << b.place[pixel];
  }
  return b;
}
constexpr blue_layout blue_places = arrange_blue();

// The first piece reads only the first eight pixels' red and green, the
// last piece only the last eight's, and the middle piece the first eight's
// from odd 32-bit lanes and the last eight's from even ones, so that a
// blend of whole lanes gives it both.
constexpr bool pieces_read_their_sources() {
  for (int piece = 0; piece < 3; ++piece) {
    for (int i = 0; i < 16; ++i) {
      const int pixel = piece_pixel(piece, i);
      const int c = piece_component(piece, i);
      const bool odd_lane = red_green_byte(pixel, c) / 4 % 2 == 1;
      const bool holds = c == 2 || (piece == 0 ? pixel < 8
                                    : piece == 2 ? pixel >= 8
                                                 : odd_lane == (pixel < 8));
      if (!holds) {
        return false;
      }
    }
  }
  return true;
}
static_assert(pieces_read_their_sources());

// The in-block shuffle arranging the blue.
constexpr index_table<std::uint8_t, 16> blue_arrangement() {
  index_table<std::uint8_t, 16> t{};
  for (int pixel = 0; pixel < 16; ++pixel) {
    t.lane[blue_places.place[pixel]] = static_cast<std::uint8_t>(pixel);
  }
  return t;
}

// One bit for each byte of the arranged blue a piece takes.
constexpr unsigned blue_bytes_of(int piece) {
  unsigned bytes = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    if (blue_piece(pixel) == piece) {
      bytes |= 1u << blue_places.place[pixel];
    }
  }
  return bytes;
}

// The in-block shuffle putting a piece's blend in output order.
constexpr index_table<std::uint8_t, 16> piece_order(int piece) {
  index_table<std::uint8_t, 16> t{};
  for (int i = 0; i < 16; ++i) {
    const int pixel = piece_pixel(piece, i);
    const int c = piece_component(piece, i);
    t.lane[i] = static_cast<std::uint8_t>(c == 2 ? blue_places.place[pixel]
                                                 : red_green_byte(pixel, c));
  }
  return t;
}

// The same bits as 0xff bytes, for the targets whose blends take a vector.
constexpr index_table<std::uint8_t, 16> bytes_as_lanes(unsigned bytes) {
  index_table<std::uint8_t, 16> t{};
  for (int i = 0; i < 16; ++i) {
    t.lane[i] = (bytes >> i & 1) != 0 ? 0xff : 0;
  }
  return t;
}

constexpr index_table<std::uint8_t, 16> blue_order = blue_arrangement();
constexpr unsigned piece_blue[3] = {blue_bytes_of(0), blue_bytes_of(1),
                                    blue_bytes_of(2)};
constexpr index_table<std::uint8_t, 16> piece_blue_lanes[3] = {
    bytes_as_lanes(piece_blue[0]), bytes_as_lanes(piece_blue[1]),
    bytes_as_lanes(piece_blue[2])};
constexpr index_table<std::uint8_t, 16> piece_orders[3] = {
    piece_order(0), piece_order(1), piece_order(2)};

// Output bytes 16 * piece.. of every block's pixels.
template <int piece>
HWY_INLINE V8 block_piece(V8 red_green, V8 blue) {
  const D8 d8;
#if HWY_TARGET == HWY_AVX3
  // A mask register of the bits, each block's the same.
  const hn::Mask<D8> take_blue{
      static_cast<__mmask64>(piece_blue[piece] * 0x0001000100010001ull)};
#else
  const hn::Mask<D8> take_blue =
      hn::MaskFromVec(hn::LoadDup128(d8, piece_blue_lanes[piece].lane));
#endif
  return hn::TableLookupBytes(hn::IfThenElse(take_blue, blue, red_green),
                              hn::LoadDup128(d8, piece_orders[piece].lane));
}

#if HWY_TARGET == HWY_AVX3
// Each piece's four blocks to their places by 128-bit stores, which take a
// 256-bit half's upper block straight from the register: one shuffle a
// piece, where joining the blocks into whole vectors would take two, on the
// port that the byte shuffles keep busy.
HWY_INLINE void store_block_pieces(const V8 (&pieces)[3], std::uint8_t* out) {
  const auto store = [](std::uint8_t* to, __m128i block) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
  };
  for (int piece = 0; piece < 3; ++piece) {
    const __m256i halves[2] = {_mm512_castsi512_si256(pieces[piece].raw),
                               _mm512_extracti64x4_epi64(pieces[piece].raw, 1)};
    for (int half = 0; half < 2; ++half) {
      std::uint8_t* to = out + 96 * half + 16 * piece;
      store(to, _mm256_castsi256_si128(halves[half]));
      store(to + 48, _mm256_extracti128_si256(halves[half], 1));
    }
  }
}
#endif

// The three pieces of each block stored in output order: one block of 48
// bytes (SSE4), two (AVX2) or four (AVX-512).
HWY_INLINE void store_blocks(V8 first, V8 last, V8 blue, std::uint8_t* out) {
  const D8 d8;
  const D32 d32;
  const V8 arranged =
      hn::TableLookupBytes(blue, hn::LoadDup128(d8, blue_order.lane));
  const V8 middle = hn::BitCast(
      d8, hn::OddEven(hn::BitCast(d32, first), hn::BitCast(d32, last)));
  const V8 pieces[3] = {block_piece<0>(first, arranged),
                        block_piece<1>(middle, arranged),
                        block_piece<2>(last, arranged)};
#if HWY_TARGET == HWY_SSE4
  auto* to = reinterpret_cast<__m128i*>(out);
  for (int piece = 0; piece < 3; ++piece) {
    _mm_storeu_si128(to + piece, pieces[piece].raw);
  }
#elif HWY_TARGET == HWY_AVX2
  // The first block's pieces, then the second's: three whole stores, the
  // middle one a blend of both blocks' halves.
  auto* to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(
      to, _mm256_permute2x128_si256(pieces[0].raw, pieces[1].raw, 0x20));
  _mm256_storeu_si256(to + 1,
                      _mm256_blend_epi32(pieces[2].raw, pieces[0].raw, 0xf0));
  _mm256_storeu_si256(
      to + 2, _mm256_permute2x128_si256(pieces[1].raw, pieces[2].raw, 0x31));
#else
  store_block_pieces(pieces, out);
#endif
}
#endif

// A row of a step, its components in 16-bit lanes in pixel order, limited
// to 0..255 and stored as R, G, B bytes.
HWY_INLINE void store_pixels(V16 red_lower,
                             V16 red_upper,
                             V16 green_lower,
                             V16 green_upper,
                             V16 blue_lower,
                             V16 blue_upper,
                             std::uint8_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
  // Red with green packed per half, so four two-source byte permutes make
  // the 192 bytes.
  const __m512i red_green[2] = {
      _mm512_packus_epi16(red_lower.raw, green_lower.raw),
      _mm512_packus_epi16(red_upper.raw, green_upper.raw)};
  const __m512i blue = _mm512_packus_epi16(blue_lower.raw, blue_upper.raw);
  for (int k = 0; k < 4; ++k) {
    const __m512i rgb = _mm512_permutex2var_epi8(
        red_green[k / 2], _mm512_load_si512(interleave_index[k].lane), blue);
    if (k % 2 == 0) {
      _mm512_storeu_si512(out + piece_first[k], rgb);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + piece_first[k]),
                          _mm512_castsi512_si256(rgb));
    }
  }
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
  store_blocks(narrow_to_bytes(red_lower, green_lower),
               narrow_to_bytes(red_upper, green_upper),
               narrow_to_bytes(blue_lower, blue_upper), out);
#else
  hn::StoreInterleaved3(narrow_to_bytes(red_lower, red_upper),
                        narrow_to_bytes(green_lower, green_upper),
                        narrow_to_bytes(blue_lower, blue_upper), D8(), out);
#endif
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

#if HWY_ARCH_X86
// Each 32-bit lane's high half (its bytes 2 and 3) in both of its 16-bit
// lanes.
HWY_INLINE V16 high_halves_twice(V32 sums) {
  const D8 d8;
  static constexpr index_table<std::uint8_t, 16> high_halves = {
      {2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15}};
  return hn::BitCast(
      D16(), hn::TableLookupBytes(hn::BitCast(d8, sums),
                                  hn::LoadDup128(d8, high_halves.lane)));
}

// Green's classic term, less the luma's bias in studio range, for the
// pixels of pixel_zip<half>, from the u and v of their blocks. The term is the
// high half of its 32-bit sum (the shift by 16), so one in-block byte shuffle
// both shifts it and gives it to both pixels of its block: on x86 the shifts,
// the narrowing and the doubling were five ops of the pipes that shuffles and
// shifts share. The sum is one multiply-add of (u + v, v) pairs, as
// classic_green_term's.
template <int half, conversion_kind K, class Numbers>
HWY_INLINE V16 classic_green_pixels(V16 u, V16 v, const Numbers& n) {
  constexpr classic_split s = classic_split_form;
  static_assert(s.green_shift == 16);
  const D32 d32;
  const V16 pairs = zip_to_pixels<half>(hn::Add(u, v), v);
  V32 sums = pair_sums(pairs, s.green_weights);
  if constexpr (K == conversion_kind::classic_studio) {
    sums = hn::Sub(sums, hn::Set(d32, n.expansion.luma_bias * 65536));
  }
  return high_halves_twice(sums);
}

// The same for the rounded green term, (u_weight u + v_weight v + bias) >>
// cut, from u and v scaled by 2^(15 - cut) as the one-weight terms take
// them: with the weights doubled (they fit 16 bits twice over, as
// rounded_form checks) and the bias scaled alike, the sums are the term
// times 2^16, so their high halves are the term.
template <int half>
HWY_INLINE V16 rounded_green_pixels(V16 u_scaled,
                                    V16 v_scaled,
                                    const rounded_numbers& n) {
  const D32 d32;
  const auto doubled = [](std::int16_t weight) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint16_t>(static_cast<std::int16_t>(2 * weight)));
  };
  const auto weights = static_cast<std::int32_t>(
      doubled(n.green.u_weight) | doubled(n.green.v_weight) << 16);
  const V16 pairs = zip_to_pixels<half>(u_scaled, v_scaled);
  const V32 sums = hn::Add(
      pair_sums(pairs, weights),
      hn::Set(d32, n.bias * (std::int32_t{1} << (16 - n.chroma_cut()))));
  return high_halves_twice(sums);
}
#endif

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
#if HWY_ARCH_X86
    if constexpr (K == conversion_kind::classic_full ||
                  K == conversion_kind::classic_studio) {
      // block_offsets' green goes unused, and the compiler drops it.
      green_lower = classic_green_pixels<0, K>(u_blocks, v_blocks, n);
      green_upper = classic_green_pixels<1, K>(u_blocks, v_blocks, n);
      return;
    }
    if constexpr (K == conversion_kind::rounded_full ||
                  K == conversion_kind::rounded_studio) {
      // The same scaling as one_weight_term's, which the compiler shares.
      const int up = 15 - n.chroma_cut();
      const V16 u_scaled = shift_left_by(u_blocks, up);
      const V16 v_scaled = shift_left_by(v_blocks, up);
      green_lower = rounded_green_pixels<0>(u_scaled, v_scaled, n);
      green_upper = rounded_green_pixels<1>(u_scaled, v_scaled, n);
      return;
    }
#endif
    green_lower = double_to_pixels<0>(green);
    green_upper = double_to_pixels<1>(green);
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

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#if HWY_ONCE

namespace planejoin {
namespace {

// Each target this file was compiled for, slowest first.
constexpr compiled_kernel kernels[] = {
#if HWY_TARGETS & HWY_SSE4
    {"sse4", kernel::N_SSE4::convert_row_pair, &kernel::N_SSE4::chroma_stages},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"avx2", kernel::N_AVX2::convert_row_pair, &kernel::N_AVX2::chroma_stages},
#endif
#if HWY_TARGETS & HWY_AVX3
    {"avx512", kernel::N_AVX3::convert_row_pair,
     &kernel::N_AVX3::chroma_stages},
#endif
#if HWY_TARGETS & HWY_AVX3_DL
    {"avx512vbmi", kernel::N_AVX3_DL::convert_row_pair,
     &kernel::N_AVX3_DL::chroma_stages},
#endif
#if HWY_TARGETS & HWY_NEON
    {"neon", kernel::N_NEON::convert_row_pair, &kernel::N_NEON::chroma_stages},
#endif
#if HWY_TARGETS & HWY_SVE
    {"sve", kernel::N_SVE::convert_row_pair, &kernel::N_SVE::chroma_stages},
#endif
#if HWY_TARGETS & HWY_SVE2
    {"sve2", kernel::N_SVE2::convert_row_pair, &kernel::N_SVE2::chroma_stages},
#endif
};

}  // namespace

std::span<const compiled_kernel> compiled_kernels() {
  return kernels;
}

}  // namespace planejoin

#endif  // HWY_ONCE

#elif PLANEJOIN_KERNEL_PART == 2

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {
namespace {

using DHalfSamples = hn::Rebind<std::uint16_t, D32>;  // a sample a 32-bit lane

// Two-byte samples widened to 32-bit lanes, in unpack order.
HWY_INLINE void widen_samples(const std::uint16_t* samples,
                              V32& lower,
                              V32& upper) {
  const DU16 du16;
  const D32 d32;
  const VU16 s = hn::LoadU(du16, samples);
  lower = hn::BitCast(d32, unpack<0>(s, hn::Zero(du16)));
  upper = hn::BitCast(d32, unpack<1>(s, hn::Zero(du16)));
}

// The three chroma terms of centred (u, v), the bias added.
template <bool split>
HWY_INLINE void deep_terms(V32 u,
                           V32 v,
                           const deep_numbers& n,
                           V32& red,
                           V32& green,
                           V32& blue) {
  const V32 bias = hn::Set(D32(), n.bias);
  red = hn::Add(chroma_term<split>(v, n.red_v), bias);
  green = hn::Add(hn::Add(chroma_term<split>(u, n.green_u),
                          chroma_term<split>(v, n.green_v)),
                  bias);
  blue = hn::Add(chroma_term<split>(u, n.blue_u), bias);
}

template <chroma_layout L, bool split>
HWY_INLINE void deep_offsets(const std::uint16_t* u,
                             const std::uint16_t* v,
                             const deep_numbers& n,
                             V32& red_lower,
                             V32& red_upper,
                             V32& green_lower,
                             V32& green_upper,
                             V32& blue_lower,
                             V32& blue_upper) {
  const D32 d32;
  const V32 centre = hn::Set(d32, n.centre);
  if constexpr (!halves_columns(L)) {
    V32 u_lower;
    V32 u_upper;
    V32 v_lower;
    V32 v_upper;
    widen_samples(u, u_lower, u_upper);
    widen_samples(v, v_lower, v_upper);
    deep_terms<split>(hn::Sub(u_lower, centre), hn::Sub(v_lower, centre), n,
                      red_lower, green_lower, blue_lower);
    deep_terms<split>(hn::Sub(u_upper, centre), hn::Sub(v_upper, centre), n,
                      red_upper, green_upper, blue_upper);
  } else {
    const DHalfSamples dh;
    V32 red;
    V32 green;
    V32 blue;
    deep_terms<split>(hn::Sub(hn::PromoteTo(d32, hn::LoadU(dh, u)), centre),
                      hn::Sub(hn::PromoteTo(d32, hn::LoadU(dh, v)), centre), n,
                      red, green, blue);
    red_lower = unpack<0>(red, red);
    red_upper = unpack<1>(red, red);
    green_lower = unpack<0>(green, green);
    green_upper = unpack<1>(green, green);
    blue_lower = unpack<0>(blue, blue);
    blue_upper = unpack<1>(blue, blue);
  }
}

// 32-bit lanes in unpack order to 16-bit lanes in pixel order, limited to
// 0..65535: the inverse of unpack, with unsigned saturation.
HWY_INLINE VU16 narrow_unsigned(V32 lower, V32 upper) {
  const DU16 du16;
#if HWY_TARGET == HWY_SSE4
  return VU16{_mm_packus_epi32(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX2
  return VU16{_mm256_packus_epi32(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return VU16{_mm512_packus_epi32(lower.raw, upper.raw)};
#elif PLANEJOIN_SVE
  const D32 d32;
  const auto limited = [&](V32 x) {
    return hn::BitCast(
        du16, hn::Min(hn::Max(x, hn::Zero(d32)), hn::Set(d32, 0xFFFF)));
  };
  return hn::ConcatEven(du16, limited(upper), limited(lower));
#else  // one 128-bit block a vector: the halves in order
  const hn::Half<DU16> half;
  return hn::Combine(du16, hn::DemoteTo(half, upper),
                     hn::DemoteTo(half, lower));
#endif
}

// A component of both halves, limited to 0..2^M - 1, in 16-bit lanes in
// pixel order.
HWY_INLINE VU16 deep_component(V32 luma_lower,
                               V32 luma_upper,
                               V32 offset_lower,
                               V32 offset_upper,
                               const deep_numbers& n) {
  const VU16 narrow = narrow_unsigned(
      shift_right_by(hn::Add(luma_lower, offset_lower), n.shift),
      shift_right_by(hn::Add(luma_upper, offset_upper), n.shift));
  if (n.largest == 0xFFFF) {
    return narrow;
  }
  return hn::Min(narrow,
                 hn::Set(DU16(), static_cast<std::uint16_t>(n.largest)));
}

template <bool wide, bool split>
HWY_INLINE void deep_row(const std::uint16_t* luma,
                         const deep_numbers& n,
                         V32 red_lower,
                         V32 red_upper,
                         V32 green_lower,
                         V32 green_upper,
                         V32 blue_lower,
                         V32 blue_upper,
                         std::uint8_t* out) {
  V32 lower;
  V32 upper;
  widen_samples(luma, lower, upper);
  lower = luma_term<split>(lower, n.luma);
  upper = luma_term<split>(upper, n.luma);
  const VU16 red = deep_component(lower, upper, red_lower, red_upper, n);
  const VU16 green = deep_component(lower, upper, green_lower, green_upper, n);
  const VU16 blue = deep_component(lower, upper, blue_lower, blue_upper, n);
  const DU16 du16;
  if constexpr (wide) {
    // Most significant byte first: the bytes of each lane exchanged.
    const D8 d8;
    alignas(16) static constexpr std::uint8_t exchange[16] = {
        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const V8 order = hn::LoadDup128(d8, exchange);
    const auto swap = [&](VU16 x) {
      return hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(d8, x), order));
    };
    hn::StoreInterleaved3(swap(red), swap(green), swap(blue), du16,
                          reinterpret_cast<std::uint16_t*>(out));
  } else {
    const D16 d16;
    const hn::Rebind<std::uint8_t, D16> d8;
    const auto bytes = [&](VU16 x) {
      return hn::DemoteTo(d8, hn::BitCast(d16, x));
    };
    hn::StoreInterleaved3(bytes(red), bytes(green), bytes(blue), d8, out);
  }
}

template <chroma_layout L, bool wide, bool split>
HWY_INLINE void deep_step(const row_pair_buffers& rows,
                          std::size_t c,
                          const deep_numbers& n,
                          std::uint8_t* top_out,
                          std::uint8_t* bottom_out) {
  const auto samples = [](const std::uint8_t* row) {
    return reinterpret_cast<const std::uint16_t*>(row);
  };
  const std::size_t j = c >> shifts_of(L).across;
  V32 red_lower;
  V32 red_upper;
  V32 green_lower;
  V32 green_upper;
  V32 blue_lower;
  V32 blue_upper;
  deep_offsets<L, split>(samples(rows.chroma_u) + j, samples(rows.chroma_v) + j,
                         n, red_lower, red_upper, green_lower, green_upper,
                         blue_lower, blue_upper);
  deep_row<wide, split>(samples(rows.luma_top) + c, n, red_lower, red_upper,
                        green_lower, green_upper, blue_lower, blue_upper,
                        top_out);
  if constexpr (!halves_rows(L)) {
    deep_offsets<L, split>(
        samples(rows.chroma_u_bottom) + j, samples(rows.chroma_v_bottom) + j, n,
        red_lower, red_upper, green_lower, green_upper, blue_lower, blue_upper);
  }
  deep_row<wide, split>(samples(rows.luma_bottom) + c, n, red_lower, red_upper,
                        green_lower, green_upper, blue_lower, blue_upper,
                        bottom_out);
}

template <chroma_layout L, bool wide, bool split>
HWY_NOINLINE void convert_deep_pair(const row_pair_buffers& rows,
                                    std::int32_t columns,
                                    const deep_numbers& n,
                                    std::uint8_t* top_out,
                                    std::uint8_t* bottom_out) {
  const row_pair_buffers in = rows;
  const deep_numbers numbers = n;
  const std::size_t pixel_bytes = wide ? 6 : 3;
  const std::size_t step = hn::Lanes(DU16());
  const auto width = static_cast<std::size_t>(columns);
  std::size_t c = 0;
  for (; width - c >= step; c += step) {
    deep_step<L, wide, split>(in, c, numbers, top_out + pixel_bytes * c,
                              bottom_out + pixel_bytes * c);
  }
  const std::size_t left = width - c;
  if (left == 0) {
    return;
  }
  padded_tail<std::uint16_t, HWY_MAX_BYTES / 2> tail;
  alignas(2) std::uint8_t top[3 * HWY_MAX_BYTES];
  alignas(2) std::uint8_t bottom[3 * HWY_MAX_BYTES];
  deep_step<L, wide, split>(tail.copy(in, c, left), 0, numbers, top, bottom);
  std::memcpy(top_out + pixel_bytes * c, top, pixel_bytes * left);
  std::memcpy(bottom_out + pixel_bytes * c, bottom, pixel_bytes * left);
}

template <chroma_layout L>
HWY_INLINE void convert_deep_laid_out(const row_pair_buffers& rows,
                                      std::int32_t columns,
                                      const deep_numbers& n,
                                      std::uint8_t* top_out,
                                      std::uint8_t* bottom_out) {
  const bool split = (n.luma.low | n.red_v.low | n.green_u.low | n.green_v.low |
                      n.blue_u.low) != 0;
  const bool wide = n.output_bits > 8;
  if (wide && split) {
    convert_deep_pair<L, true, true>(rows, columns, n, top_out, bottom_out);
  } else if (wide) {
    convert_deep_pair<L, true, false>(rows, columns, n, top_out, bottom_out);
  } else if (split) {
    convert_deep_pair<L, false, true>(rows, columns, n, top_out, bottom_out);
  } else {
    convert_deep_pair<L, false, false>(rows, columns, n, top_out, bottom_out);
  }
}

}  // namespace

void convert_deep_row_pair(const row_pair_buffers& rows,
                           std::int32_t columns,
                           const deep_numbers& n,
                           std::uint8_t* top_out,
                           std::uint8_t* bottom_out) {
  with_layout(rows.layout, [&](auto layout) {
    convert_deep_laid_out<decltype(layout)::value>(rows, columns, n, top_out,
                                                   bottom_out);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#elif PLANEJOIN_KERNEL_PART == 3

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {

// In the row-pair part of this source, compiled for the same targets.
void chroma_down(const std::uint8_t* const rows[3],
                 std::int32_t chroma_columns,
                 const chroma_taps& taps,
                 std::int16_t* out);
void interpolated_byte_row(const std::uint8_t* luma,
                           std::int32_t columns,
                           const std::int16_t* u,
                           const std::int16_t* v,
                           const across_taps& taps,
                           const deep_byte_numbers& n,
                           std::uint8_t* out);

namespace {

using DSamples16 = hn::Rebind<std::uint16_t, D32>;  // a sample a lane
using DSamples8 = hn::Rebind<std::uint8_t, D32>;

static_assert(term_row_padding >= 2 * HWY_MAX_BYTES / 4,
              "a row of terms has room for two whole vectors past its end");

// A vector of samples, one byte or two, as 32-bit lanes.
HWY_INLINE V32 load_samples(const std::uint8_t* row,
                            std::int32_t sample_bytes,
                            std::size_t i) {
  const D32 d32;
  if (sample_bytes == 1) {
    return hn::PromoteTo(d32, hn::LoadU(DSamples8(), row + i));
  }
  return hn::BitCast(
      d32,
      hn::PromoteTo(
          DU32(), hn::LoadU(DSamples16(),
                            reinterpret_cast<const std::uint16_t*>(row) + i)));
}

// (before * a + at * b + after * c + 2) >> 2, the taps in quarters.
HWY_INLINE V32 mixed(const chroma_taps& taps, V32 before, V32 at, V32 after) {
  const D32 d32;
  V32 sum = hn::Add(hn::Mul(at, hn::Set(d32, taps.at)), hn::Set(d32, 2));
  if (taps.before != 0) {
    sum = hn::Add(sum, hn::Mul(before, hn::Set(d32, taps.before)));
  }
  if (taps.after != 0) {
    sum = hn::Add(sum, hn::Mul(after, hn::Set(d32, taps.after)));
  }
  return hn::ShiftRight<2>(sum);
}

// The chroma terms of `count` samples, from sample `first` on, into the
// three rows of `terms` (each starting at their sample `first`).
template <bool split>
HWY_INLINE void terms_of_samples(const std::uint8_t* u,
                                 const std::uint8_t* v,
                                 std::int32_t sample_bytes,
                                 std::size_t first,
                                 std::size_t count,
                                 const deep_numbers& n,
                                 std::int32_t* red,
                                 std::int32_t* green,
                                 std::int32_t* blue) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  const V32 centre = hn::Set(d32, n.centre);
  const V32 bias = hn::Set(d32, n.bias);
  for (std::size_t i = 0; i < count; i += lanes) {
    const V32 cu = hn::Sub(load_samples(u, sample_bytes, first + i), centre);
    const V32 cv = hn::Sub(load_samples(v, sample_bytes, first + i), centre);
    hn::StoreU(hn::Add(chroma_term<split>(cv, n.red_v), bias), d32, red + i);
    hn::StoreU(hn::Add(hn::Add(chroma_term<split>(cu, n.green_u),
                               chroma_term<split>(cv, n.green_v)),
                       bias),
               d32, green + i);
    hn::StoreU(hn::Add(chroma_term<split>(cu, n.blue_u), bias), d32, blue + i);
  }
}

template <bool split>
HWY_NOINLINE void terms_across_split(const std::uint8_t* u,
                                     const std::uint8_t* v,
                                     std::int32_t sample_bytes,
                                     std::int32_t chroma_columns,
                                     std::int32_t columns,
                                     const across_taps& taps,
                                     const deep_numbers& n,
                                     std::int32_t* scratch,
                                     const term_row& out) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  const auto samples = static_cast<std::size_t>(chroma_columns);
  if (taps.shift == 0) {
    // Each pixel its own sample: the terms are the row's.
    const std::size_t whole = samples / lanes * lanes;
    terms_of_samples<split>(u, v, sample_bytes, 0, whole, n, out.red, out.green,
                            out.blue);
    if (whole < samples) {
      alignas(64) std::uint8_t tail[2][2 * HWY_MAX_BYTES / 4] = {};
      const std::size_t bytes = (samples - whole) * sample_bytes;
      std::memcpy(tail[0], u + whole * sample_bytes, bytes);
      std::memcpy(tail[1], v + whole * sample_bytes, bytes);
      terms_of_samples<split>(tail[0], tail[1], sample_bytes, 0, lanes, n,
                              out.red + whole, out.green + whole,
                              out.blue + whole);
    }
    return;
  }
  // The samples' terms, one place in from the start of each scratch row so
  // that the sample before the first can stand beside it.
  const std::size_t stride = samples + 2 + term_row_padding;
  std::int32_t* rows[3] = {scratch + 1, scratch + stride + 1,
                           scratch + 2 * stride + 1};
  const std::size_t whole = samples / lanes * lanes;
  terms_of_samples<split>(u, v, sample_bytes, 0, whole, n, rows[0], rows[1],
                          rows[2]);
  if (whole < samples) {
    alignas(64) std::uint8_t tail[2][2 * HWY_MAX_BYTES / 4] = {};
    const std::size_t bytes = (samples - whole) * sample_bytes;
    std::memcpy(tail[0], u + whole * sample_bytes, bytes);
    std::memcpy(tail[1], v + whole * sample_bytes, bytes);
    terms_of_samples<split>(tail[0], tail[1], sample_bytes, 0, lanes, n,
                            rows[0] + whole, rows[1] + whole, rows[2] + whole);
  }
  // The edge samples stand for those beyond the row.
  for (std::int32_t* row : rows) {
    row[-1] = row[0];
    row[samples] = row[samples - 1];
  }
  // Each sample j gives the pixels 2j (phase 0) and 2j + 1 (phase 1),
  // stored in turn.
  std::int32_t* const outs[3] = {out.red, out.green, out.blue};
  for (std::size_t j = 0; j < samples; j += lanes) {
    for (int t = 0; t < 3; ++t) {
      const V32 before = hn::LoadU(d32, rows[t] + j - 1);
      const V32 at = hn::LoadU(d32, rows[t] + j);
      const V32 after = hn::LoadU(d32, rows[t] + j + 1);
      hn::StoreInterleaved2(mixed(taps.phase[0], before, at, after),
                            mixed(taps.phase[1], before, at, after), d32,
                            outs[t] + 2 * j);
    }
  }
  (void)columns;
}

void terms_across(const std::uint8_t* u,
                  const std::uint8_t* v,
                  std::int32_t sample_bytes,
                  std::int32_t chroma_columns,
                  std::int32_t columns,
                  const across_taps& taps,
                  const deep_numbers& n,
                  std::int32_t* scratch,
                  const term_row& out) {
  const bool split =
      (n.red_v.low | n.green_u.low | n.green_v.low | n.blue_u.low) != 0;
  if (split) {
    terms_across_split<true>(u, v, sample_bytes, chroma_columns, columns, taps,
                             n, scratch, out);
  } else {
    terms_across_split<false>(u, v, sample_bytes, chroma_columns, columns, taps,
                              n, scratch, out);
  }
}

// 32-bit lanes in order to 16-bit lanes in order, limited to 0..65535.
HWY_INLINE VU16 narrow_in_order(V32 lower, V32 upper) {
  const DU16 du16;
  const hn::Half<DU16> half;
  return hn::Combine(du16, hn::DemoteTo(half, upper),
                     hn::DemoteTo(half, lower));
}

// One vector's worth of 16-bit pixels' components from pixel `x` on: the
// terms mixed down and added to the luma's, cut to whole levels, limited.
template <bool split>
HWY_INLINE void components(const std::uint8_t* luma,
                           std::int32_t sample_bytes,
                           std::size_t x,
                           const const_term_row rows[3],
                           const chroma_taps& taps,
                           const deep_numbers& n,
                           VU16& red,
                           VU16& green,
                           VU16& blue) {
  const D32 d32;
  const std::size_t lanes = hn::Lanes(d32);
  // Two vectors of 32-bit lanes a step (SVE's vectors are no array
  // elements, so each is named).
  const V32 luma_low =
      luma_term<split>(load_samples(luma, sample_bytes, x), n.luma);
  const V32 luma_high =
      luma_term<split>(load_samples(luma, sample_bytes, x + lanes), n.luma);
  const auto component = [&](const std::int32_t* const_term_row::*which) {
    const auto sum = [&](std::size_t at, V32 l) {
      const V32 zero = hn::Zero(d32);
      const V32 before =
          taps.before != 0 ? hn::LoadU(d32, rows[0].*which + at) : zero;
      const V32 after =
          taps.after != 0 ? hn::LoadU(d32, rows[2].*which + at) : zero;
      const V32 offset =
          mixed(taps, before, hn::LoadU(d32, rows[1].*which + at), after);
      return shift_right_by(hn::Add(l, offset), n.shift);
    };
    const VU16 narrow =
        narrow_in_order(sum(x, luma_low), sum(x + lanes, luma_high));
    return n.largest == 0xFFFF
               ? narrow
               : hn::Min(
                     narrow,
                     hn::Set(DU16(), static_cast<std::uint16_t>(n.largest)));
  };
  red = component(&const_term_row::red);
  green = component(&const_term_row::green);
  blue = component(&const_term_row::blue);
}

// A vector's worth of pixels stored as R, G, B components, one byte each
// or two, most significant first.
HWY_INLINE void store_components(VU16 red,
                                 VU16 green,
                                 VU16 blue,
                                 bool wide,
                                 std::uint8_t* out) {
  const DU16 du16;
  if (wide) {
    const D8 d8;
    alignas(16) static constexpr std::uint8_t exchange[16] = {
        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const V8 order = hn::LoadDup128(d8, exchange);
    const auto swap = [&](VU16 x) {
      return hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(d8, x), order));
    };
    hn::StoreInterleaved3(swap(red), swap(green), swap(blue), du16,
                          reinterpret_cast<std::uint16_t*>(out));
    return;
  }
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  // Components of 8 bits are below 256: as signed 16-bit lanes they narrow
  // unchanged.
  const auto bytes = [&](VU16 x) {
    return hn::DemoteTo(d8, hn::BitCast(d16, x));
  };
  hn::StoreInterleaved3(bytes(red), bytes(green), bytes(blue), d8, out);
}

template <bool split>
HWY_NOINLINE void interpolated_row_split(const std::uint8_t* luma,
                                         std::int32_t sample_bytes,
                                         std::int32_t columns,
                                         const const_term_row rows[3],
                                         const chroma_taps& taps,
                                         const deep_numbers& n,
                                         std::uint8_t* out) {
  const std::size_t step = hn::Lanes(DU16());
  const bool wide = n.output_bits > 8;
  const std::size_t pixel_bytes = wide ? 6 : 3;
  const auto width = static_cast<std::size_t>(columns);
  std::size_t x = 0;
  VU16 red;
  VU16 green;
  VU16 blue;
  for (; width - x >= step; x += step) {
    components<split>(luma, sample_bytes, x, rows, taps, n, red, green, blue);
    store_components(red, green, blue, wide, out + pixel_bytes * x);
  }
  const std::size_t left = width - x;
  if (left == 0) {
    return;
  }
  // The last pixels from a copy of their luma padded to a whole step (the
  // term rows have room for it), through room of their own.
  alignas(64) std::uint8_t tail_luma[2 * HWY_MAX_BYTES] = {};
  std::memcpy(tail_luma, luma + x * sample_bytes, left * sample_bytes);
  const_term_row shifted[3];
  for (int r = 0; r < 3; ++r) {
    const auto at = [&](const std::int32_t* row) {
      return row == nullptr ? nullptr : row + x;
    };
    shifted[r] = {at(rows[r].red), at(rows[r].green), at(rows[r].blue)};
  }
  components<split>(tail_luma, sample_bytes, 0, shifted, taps, n, red, green,
                    blue);
  alignas(64) std::uint8_t tail_out[6 * HWY_MAX_BYTES / 2];
  store_components(red, green, blue, wide, tail_out);
  std::memcpy(out + pixel_bytes * x, tail_out, pixel_bytes * left);
}

void interpolated_row(const std::uint8_t* luma,
                      std::int32_t sample_bytes,
                      std::int32_t columns,
                      const const_term_row rows[3],
                      const chroma_taps& taps,
                      const deep_numbers& n,
                      std::uint8_t* out) {
  if (n.luma.low != 0) {
    interpolated_row_split<true>(luma, sample_bytes, columns, rows, taps, n,
                                 out);
  } else {
    interpolated_row_split<false>(luma, sample_bytes, columns, rows, taps, n,
                                  out);
  }
}

}  // namespace

extern const interpolation_stages chroma_stages;
const interpolation_stages chroma_stages{terms_across, interpolated_row,
                                         chroma_down, interpolated_byte_row};

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#else
#error \
    "PLANEJOIN_KERNEL_PART chooses the part of the kernels to build: 1, 2 or 3"
#endif  // PLANEJOIN_KERNEL_PART

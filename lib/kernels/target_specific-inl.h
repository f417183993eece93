// Every step that differs between the kernels' targets, and every raw
// intrinsic of the kernels: the places where a target has an instruction
// that Highway 1.0.3 has no operation for (or an order of lanes of its
// own), and where using it is much faster. Each says what it gains; the
// rest of the kernels is written in Highway's portable vectors alone. The
// same steps in generic form serve the targets without such an
// instruction.
//
// Lane orders: pixel_zip<half> makes 16-bit lanes of bytes of a (low) and
// b (high); zip_to_pixels<half> gives the pixels of a step's blocks in that
// order from the values of each block's left (even) and right (odd) pixel;
// store_pixels puts the pixels back in place. On x86 and NEON the lanes
// follow the unpack order, half 0 holding the lower pixels of each 128-bit
// block; with the byte permutes of AVX-512 VBMI the whole vector's order.
// On SVE half 0 holds the even pixels and half 1 the odd ones, so lane j of
// each is block j, the offsets need no doubling, and SVE2 narrows both
// halves straight into pixel order.

#if defined(PLANEJOIN_KERNELS_TARGET_SPECIFIC_INL_H_) == \
    defined(HWY_TARGET_TOGGLE)
#ifdef PLANEJOIN_KERNELS_TARGET_SPECIFIC_INL_H_
#undef PLANEJOIN_KERNELS_TARGET_SPECIFIC_INL_H_
#else
#define PLANEJOIN_KERNELS_TARGET_SPECIFIC_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

#include "lib/kernels/interleave_tables.hpp"
#include "lib/kernels/kernel_steps-inl.h"
#include "lib/stages/conversion.hpp"

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin::kernel {
namespace HWY_NAMESPACE {

// Defined anew for each target, as this file is read once per target.
#undef PLANEJOIN_SVE
#if HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2
#define PLANEJOIN_SVE 1
#else
#define PLANEJOIN_SVE 0
#endif

// The lower (half 0) or upper (half 1) halves of a and b interleaved, in
// the order the processor's own unpacks give: per 128-bit block on x86 and
// NEON, over the whole vector on SVE (one zip, where Highway's
// InterleaveLower keeps the blocks' order with two more permutes).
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

// The bytes of the processor's vector register. On SVE Highway's vectors
// are its largest power of two of bytes (Lanes counts those), but the
// zips, transposes and narrowings here take whole registers, so the SVE
// paths run only where the two agree.
HWY_INLINE std::size_t register_bytes() {
#if PLANEJOIN_SVE
  return svcntb();
#else
  return hn::Lanes(D8());
#endif
}

// x >> bits of signed 16-bit lanes, rounding down. On x86 as the
// multiply-high by 2^(16 - bits), the same value: the cores of AMD's Zen
// line run vector shifts on the two pipes that also take the shuffles,
// which the packed conversions are full of, and multiplies on others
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

#if HWY_TARGET == HWY_AVX3_DL
// The lower (half 0) or upper (half 1) halves of a and b interleaved across
// the whole vector, so that the pixels stay in order: one two-source
// permute, which Highway 1.0.3 has not (its table lookups take one vector,
// of 32-bit lanes or wider).
template <int half, class V>
HWY_INLINE V whole_zip(V a, V b) {
  const hn::DFromV<V> d;
  if constexpr (sizeof(hn::TFromV<V>) == 1) {
    return V{_mm512_permutex2var_epi8(
        a.raw, hn::Load(d, byte_zips[half].lane).raw, b.raw)};
  } else {
    const hn::RebindToUnsigned<decltype(d)> du;
    return V{_mm512_permutex2var_epi16(
        a.raw, hn::Load(du, word_zips[half].lane).raw, b.raw)};
  }
}
#endif

// 16-bit lanes of bytes of a (low) and b (high), in pixel order.
template <int half>
HWY_INLINE V8 pixel_zip(V8 a, V8 b) {
#if HWY_TARGET == HWY_AVX3_DL
  return whole_zip<half>(a, b);
#elif PLANEJOIN_SVE
  // One transpose of bytes: the pixels' natural pairing on SVE.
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
// of each block's left (even) and right (odd) pixel.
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

// 16-bit lanes to bytes limited to 0..255, the inverse of pixel_zip with
// zeros as the high bytes (AVX-512 VBMI's store_pixels packs its own way).
HWY_INLINE V8 narrow_to_bytes(V16 lower, V16 upper) {
  const D8 d8;
#if HWY_TARGET == HWY_SSE4
  // One saturating pack per block (Highway 1.0.3 demotes 16-bit lanes to
  // bytes only in order, which on wider vectors adds a permute).
  return V8{_mm_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX2
  return V8{_mm256_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_AVX3
  return V8{_mm512_packus_epi16(lower.raw, upper.raw)};
#elif HWY_TARGET == HWY_SVE2
  // SVE's pixels are even and odd: two saturating narrowings, into the
  // even bytes and then the odd ones, where Highway's demotion puts them in
  // order and would take a transpose more.
  (void)d8;
  return svqxtunt_s16(svqxtunb_s16(lower), upper);
#elif HWY_TARGET == HWY_SVE
  // Limited in 16 bits, then the low bytes of both interleaved by one
  // transpose (SVE's pixel order), where Highway's OddEven of shifted
  // lanes takes two.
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
// lanes in block order; every value here fits 16 bits. (On SVE the unpacks
// zip whole vectors, so the low halves in order are the blocks; Highway's
// ReorderDemote2To there interleaves them.)
HWY_INLINE V16 narrow_pairs(V32 lower, V32 upper) {
  const D16 d16;
#if PLANEJOIN_SVE
  return hn::ConcatEven(d16, hn::BitCast(d16, upper), hn::BitCast(d16, lower));
#else
  return hn::ReorderDemote2To(d16, lower, upper);
#endif
}

// (x * fraction) >> 16 of signed lanes, rounding down. NEON has no
// multiply-high of 16-bit lanes (Highway's widens both halves and takes the
// high ones: three instructions), but its doubling one, halved, is the
// same value: it saturates only for -32768 times -32768, which no fraction
// here meets. Two instructions.
HWY_INLINE V16 times_fraction(V16 x, std::int16_t fraction) {
#if HWY_TARGET == HWY_NEON
  return V16{vshrq_n_s16(vqdmulhq_n_s16(x.raw, fraction), 1)};
#else
  return hn::MulHigh(x, hn::Set(D16(), fraction));
#endif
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
// vectors, back in block order: one unzip (NEON) or transpose (SVE, whose
// even and odd blocks Highway 1.0.3 has no one operation to join).
template <int half>
HWY_INLINE V16 block_order_halves(V32 first, V32 second) {
#if HWY_TARGET == HWY_NEON
  const D16 d16;
  const V16 a = hn::BitCast(d16, first);
  const V16 b = hn::BitCast(d16, second);
  return half == 0 ? hn::ConcatEven(d16, b, a) : hn::ConcatOdd(d16, b, a);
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

// q plus one in the lanes of `below`.
HWY_INLINE V16 add_one_where(V16 q, hn::Mask<D16> below) {
  const D16 d16;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  // The compare gives a mask register: one masked add (the compiler makes
  // one of the add and the blend), where a mask made a vector and
  // subtracted takes two.
  return hn::IfThenElse(below, hn::Add(q, hn::Set(d16, 1)), q);
#else
  return hn::Sub(q, hn::VecFromMask(d16, below));
#endif
}

// (t * multiplier) >> 16 of t = 256 L + filler (unsigned) for the pixels of
// pixel_zip<half>. NEON has no 16-bit multiply-high (it makes one of two
// widening multiplies and an unzip), but its doubling one of t / 2 is the
// same value, and t / 2 comes of one widening multiply-add of the bytes
// (the multipliers and the halves stay below 2^15, and the filler is even:
// luma_expansion sees to it).
template <int half>
HWY_INLINE V16 filled_luma_product(V8 luma,
                                   std::uint8_t filler,
                                   std::uint16_t multiplier) {
#if HWY_TARGET == HWY_NEON
  const uint16x8_t half_filler = vdupq_n_u16(filler / 2);
  const uint16x8_t t_halved =
      half == 0 ? vmlal_u8(half_filler, vget_low_u8(luma.raw), vdup_n_u8(128))
                : vmlal_high_u8(half_filler, luma.raw, vdupq_n_u8(128));
  return V16{vqdmulhq_n_s16(vreinterpretq_s16_u16(t_halved),
                            static_cast<std::int16_t>(multiplier))};
#else
  const DU16 du16;
  const VU16 t =
      hn::BitCast(du16, pixel_zip<half>(hn::Set(D8(), filler), luma));
  return hn::BitCast(D16(), hn::MulHigh(t, hn::Set(du16, multiplier)));
#endif
}

// (256 L * factor) >> 16 for the pixels of pixel_zip<half>: on NEON the
// doubling multiply-high of 128 L, one widening shift and one multiply (the
// factor stays below 2^15: rounded_form sees to it).
template <int half>
HWY_INLINE V16 scaled_luma(V8 luma, std::uint16_t factor) {
#if HWY_TARGET == HWY_NEON
  const uint16x8_t wide = half == 0 ? vshll_n_u8(vget_low_u8(luma.raw), 7)
                                    : vshll_high_n_u8(luma.raw, 7);
  return V16{vqdmulhq_n_s16(vreinterpretq_s16_u16(wide),
                            static_cast<std::int16_t>(factor))};
#else
  const DU16 du16;
  const VU16 t = hn::BitCast(du16, pixel_zip<half>(hn::Zero(D8()), luma));
  return hn::BitCast(D16(), hn::MulHigh(t, hn::Set(du16, factor)));
#endif
}

// Two vectors of 16-bit samples, pixels 0..n-1 and n..2n-1 of a step, put
// in the order pixel_zip gives a step of bytes.
HWY_INLINE void zip_order(VU16 a, VU16 b, V16& lower, V16& upper) {
  const D16 d16;
#if HWY_TARGET == HWY_AVX2
  // The lower and upper 128-bit blocks of both.
  const DU16 du16;
  lower = hn::BitCast(d16, hn::ConcatLowerLower(du16, b, a));
  upper = hn::BitCast(d16, hn::ConcatUpperUpper(du16, b, a));
#elif HWY_TARGET == HWY_AVX3
  // The even and odd 128-bit blocks of both: one shuffle each (Highway
  // 1.0.3 has no operation on whole blocks of two vectors).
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
#endif

// Green's offsets for the pixels of pixel_zip<half>, from the green of
// their blocks, or from the blocks' u and v. On x86 the classic and
// rounded terms are the high halves of their 32-bit sums (the shift by
// 16), so one in-block byte shuffle both shifts each and gives it to both
// pixels of its block: the shifts, the narrowing and the doubling were five
// ops of the pipes that shuffles and shifts share. The classic sum is one
// multiply-add of (u + v, v) pairs, as classic_green_term's, less the
// luma's bias in studio range; the rounded one comes of u and v scaled by
// 2^(15 - cut) as the one-weight terms take them (the compiler shares the
// scaling), with the weights doubled (they fit 16 bits twice over, as
// rounded_form checks) and the bias scaled alike, so that the sums are the
// term times 2^16.
template <int half, conversion_kind K, class Numbers>
HWY_INLINE V16 green_of_pixels(V16 u, V16 v, const Numbers& n, V16 blocks) {
#if HWY_ARCH_X86
  const D32 d32;
  if constexpr (K == conversion_kind::classic_full ||
                K == conversion_kind::classic_studio) {
    constexpr classic_split s = classic_split_form;
    static_assert(s.green_shift == 16);
    const V16 pairs = zip_to_pixels<half>(hn::Add(u, v), v);
    V32 sums = pair_sums(pairs, s.green_weights);
    if constexpr (K == conversion_kind::classic_studio) {
      sums = hn::Sub(sums, hn::Set(d32, n.expansion.luma_bias * 65536));
    }
    return high_halves_twice(sums);
  } else if constexpr (K == conversion_kind::rounded_full ||
                       K == conversion_kind::rounded_studio) {
    const int up = 15 - n.chroma_cut();
    const auto doubled = [](std::int16_t weight) {
      return static_cast<std::uint32_t>(
          static_cast<std::uint16_t>(static_cast<std::int16_t>(2 * weight)));
    };
    const auto weights = static_cast<std::int32_t>(
        doubled(n.green.u_weight) | doubled(n.green.v_weight) << 16);
    const V16 pairs =
        zip_to_pixels<half>(shift_left_by(u, up), shift_left_by(v, up));
    const V32 sums = hn::Add(
        pair_sums(pairs, weights),
        hn::Set(d32, n.bias * (std::int32_t{1} << (16 - n.chroma_cut()))));
    return high_halves_twice(sums);
  }
#endif
  (void)u;
  (void)v;
  (void)n;
  return zip_to_pixels<half>(blocks, blocks);
}

#if HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
// Output bytes 16 * piece.. of every block's pixels (interleave_tables.hpp
// tells the blend and the shuffle).
template <int piece>
HWY_INLINE V8 block_piece(V8 red_green, V8 blue) {
  const D8 d8;
#if HWY_TARGET == HWY_AVX3
  // A mask register of the bits, each block's the same: no load.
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
  const hn::Half<D8> d_half;
  const hn::Half<decltype(d_half)> d_block;
  for (int piece = 0; piece < 3; ++piece) {
    const hn::Vec<decltype(d_half)> halves[2] = {
        hn::LowerHalf(d_half, pieces[piece]),
        hn::UpperHalf(d_half, pieces[piece])};
    for (int half = 0; half < 2; ++half) {
      std::uint8_t* to = out + 96 * half + 16 * piece;
      hn::StoreU(hn::LowerHalf(d_block, halves[half]), d_block, to);
      hn::StoreU(hn::UpperHalf(d_block, halves[half]), d_block, to + 48);
    }
  }
}
#endif

// Three pieces of 16 bytes of each block stored in output order, 48
// bytes a block: one block (SSE4), two (AVX2) or four (AVX-512).
HWY_INLINE void store_pieces(const V8 (&pieces)[3], std::uint8_t* out) {
#if HWY_TARGET == HWY_SSE4
  const D8 d8;
  for (int piece = 0; piece < 3; ++piece) {
    hn::StoreU(pieces[piece], d8, out + 16 * piece);
  }
#elif HWY_TARGET == HWY_AVX2
  // The first block's pieces, then the second's: three whole stores, the
  // middle one a blend of both blocks' halves.
  const D8 d8;
  hn::StoreU(hn::ConcatLowerLower(d8, pieces[1], pieces[0]), d8, out);
  hn::StoreU(hn::ConcatUpperLower(d8, pieces[0], pieces[2]), d8, out + 32);
  hn::StoreU(hn::ConcatUpperUpper(d8, pieces[2], pieces[1]), d8, out + 64);
#else
  store_block_pieces(pieces, out);
#endif
}

// The pixels of each block stored as R, G, B bytes.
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
  store_pieces(pieces, out);
}

// Two-byte components of the pixels of each block, 48 bytes of output a
// block in three pieces (interleave_tables.hpp tells the arranging, the
// blends and the shuffles).
template <unsigned words>
HWY_INLINE V8 blend_words(V8 a, V8 b) {
#if HWY_TARGET == HWY_SSE4
  return V8{_mm_blend_epi16(a.raw, b.raw, words)};
#elif HWY_TARGET == HWY_AVX2
  return V8{_mm256_blend_epi16(a.raw, b.raw, words)};
#else
  return V8{_mm512_mask_blend_epi16(static_cast<__mmask32>(words * 0x01010101u),
                                    a.raw, b.raw)};
#endif
}

template <int piece, bool packed>
HWY_INLINE V8 wide_piece(const V8 (&arranged)[3]) {
  const D8 d8;
  const V8 red_green =
      blend_words<wide_piece_words(piece, 1, packed)>(arranged[0], arranged[1]);
  const V8 all =
      blend_words<wide_piece_words(piece, 2, packed)>(red_green, arranged[2]);
  return hn::TableLookupBytes(
      all, hn::LoadDup128(d8, wide_piece_orders[packed][piece].lane));
}
#endif

// Two-byte components in 16-bit lanes, limited already, stored most
// significant byte first as R, G, B: the pixels of each 128-bit block in
// order, or in the order of the saturating packs (`packed`, x86 only; see
// shifted_halves).
template <bool packed>
HWY_INLINE void store_wide_pixels(VU16 red,
                                  VU16 green,
                                  VU16 blue,
                                  std::uint8_t* out) {
#if HWY_ARCH_X86
  const D8 d8;
  const V8 components[3] = {hn::BitCast(d8, red), hn::BitCast(d8, green),
                            hn::BitCast(d8, blue)};
#endif
#if HWY_TARGET == HWY_AVX3_DL
  // Each 64 output bytes a two-source permute of red and green and a
  // masked permute of blue into it: six permutes for 32 pixels.
  for (int k = 0; k < 3; ++k) {
    const wide_permute& p = wide_permutes[packed][k];
    const __m512i red_green = _mm512_permutex2var_epi8(
        components[0].raw, hn::Load(d8, p.red_green.lane).raw,
        components[1].raw);
    hn::StoreU(V8{_mm512_mask_permutexvar_epi8(
                   red_green, static_cast<__mmask64>(p.blue_bytes),
                   hn::Load(d8, p.blue.lane).raw, components[2].raw)},
               d8, out + 64 * k);
  }
#elif HWY_TARGET == HWY_AVX3
  // The bytes of each word exchanged, then each 64 output bytes a
  // two-source permute of red and green words and a masked permute of blue
  // into it: nine shuffles and permutes for 32 pixels, where arranging and
  // blending each block took twelve and six blends, and placing the blocks
  // twelve stores.
  const DU16 du16;
  static constexpr index_table<std::uint8_t, 16> exchange = {
      {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}};
  const V8 order = hn::LoadDup128(d8, exchange.lane);
  V8 swapped[3];
  for (int c = 0; c < 3; ++c) {
    swapped[c] = hn::TableLookupBytes(components[c], order);
  }
  for (int k = 0; k < 3; ++k) {
    const wide_word_permute& p = wide_word_permutes[packed][k];
    const __m512i red_green = _mm512_permutex2var_epi16(
        swapped[0].raw, hn::Load(du16, p.red_green.lane).raw, swapped[1].raw);
    hn::StoreU(V8{_mm512_mask_permutexvar_epi16(
                   red_green, static_cast<__mmask32>(p.blue_words),
                   hn::Load(du16, p.blue.lane).raw, swapped[2].raw)},
               d8, out + 64 * k);
  }
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2
  V8 arranged[3];
  for (int c = 0; c < 3; ++c) {
    arranged[c] =
        !wide_arranges(c, packed)
            ? components[c]
            : hn::TableLookupBytes(
                  components[c],
                  hn::LoadDup128(d8, wide_arrangements[packed][c].lane));
  }
  const V8 pieces[3] = {wide_piece<0, packed>(arranged),
                        wide_piece<1, packed>(arranged),
                        wide_piece<2, packed>(arranged)};
  store_pieces(pieces, out);
#else
  static_assert(!packed);
  // Most significant byte first: the bytes of each lane exchanged, by one
  // byte reversal of each 16-bit lane on NEON and SVE (where a table
  // lookup takes its table anew each time).
  const DU16 du16;
#if HWY_TARGET == HWY_NEON
  const auto swap = [](VU16 x) {
    return VU16{vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(x.raw)))};
  };
#elif PLANEJOIN_SVE
  const auto swap = [](VU16 x) { return svrevb_u16_x(svptrue_b16(), x); };
#else
  const D8 d8;
  alignas(16) static constexpr std::uint8_t exchange[16] = {
      1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  const V8 order = hn::LoadDup128(d8, exchange);
  const auto swap = [&](VU16 x) {
    return hn::BitCast(du16, hn::TableLookupBytes(hn::BitCast(d8, x), order));
  };
#endif
  hn::StoreInterleaved3(swap(red), swap(green), swap(blue), du16,
                        reinterpret_cast<std::uint16_t*>(out));
#endif
}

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
  const D8 d8;
  const hn::Half<D8> d_half;
  for (int k = 0; k < 4; ++k) {
    const V8 rgb{_mm512_permutex2var_epi8(
        red_green[k / 2], hn::Load(d8, interleave_index[k].lane).raw, blue)};
    if (k % 2 == 0) {
      hn::StoreU(rgb, d8, out + piece_first[k]);
    } else {
      hn::StoreU(hn::LowerHalf(d_half, rgb), d_half, out + piece_first[k]);
    }
  }
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
  // The blocks' pieces blended and shuffled: four shuffles and four blends
  // a block, where Highway's StoreInterleaved3 takes nine and six.
  store_blocks(narrow_to_bytes(red_lower, green_lower),
               narrow_to_bytes(red_upper, green_upper),
               narrow_to_bytes(blue_lower, blue_upper), out);
#else
  hn::StoreInterleaved3(narrow_to_bytes(red_lower, red_upper),
                        narrow_to_bytes(green_lower, green_upper),
                        narrow_to_bytes(blue_lower, blue_upper), D8(), out);
#endif
}

// x >> bits of unsigned 16-bit lanes, bits known only at run time: on x86
// the multiply-high by 2^(16 - bits), for the reason floor_shift_right
// tells.
HWY_INLINE VU16 unsigned_shift_right_by(VU16 x, int bits) {
#if HWY_ARCH_X86
  if (bits == 0) {
    return x;
  }
  return hn::MulHigh(
      x, hn::Set(DU16(), static_cast<std::uint16_t>(1u << (16 - bits))));
#else
  return hn::ShiftRightSame(x, bits);
#endif
}

// The sums of even and odd pixels (32-bit lanes) >> shift, limited to
// 0..65535, in 16-bit lanes. On x86 one saturating pack of both, which
// leaves each 128-bit block's pixels in the order 0, 2, 4, 6, 1, 3, 5, 7
// (store_wide_pixels takes them so); on NEON a saturating narrowing of each
// and one zip, on SVE2 the saturating narrowings into even and odd lanes,
// on SVE (which has none) limited in 32 bits and joined by one transpose:
// each in pixel order.
#if HWY_ARCH_X86
inline constexpr bool shifted_halves_packed = true;
#else
inline constexpr bool shifted_halves_packed = false;
#endif

//
// 16-bit images (`sixteen`, K = 12) on NEON and SVE2: each sum shifted left
// by 16 - K, saturating to 0..2^32 - 1, holds the component limited in its
// high half, joined by one transpose.
template <bool sixteen>
HWY_INLINE VU16 shifted_halves(V32 even, V32 odd, int shift) {
#if HWY_TARGET == HWY_NEON || HWY_TARGET == HWY_SVE2
  if constexpr (sixteen) {
    static_assert(deep_shift_room - 16 == 12);
#if HWY_TARGET == HWY_NEON
    return VU16{vtrn2q_u16(vreinterpretq_u16_u32(vqshluq_n_s32(even.raw, 4)),
                           vreinterpretq_u16_u32(vqshluq_n_s32(odd.raw, 4)))};
#else
    const svbool_t all = svptrue_b32();
    return svtrn2_u16(svreinterpret_u16_u32(svqshlu_n_s32_x(all, even, 4)),
                      svreinterpret_u16_u32(svqshlu_n_s32_x(all, odd, 4)));
#endif
  }
#endif
  if constexpr (sixteen) {
    even = hn::ShiftRight<deep_shift_room - 16>(even);
    odd = hn::ShiftRight<deep_shift_room - 16>(odd);
  } else {
    even = shift_right_by(even, shift);
    odd = shift_right_by(odd, shift);
  }
#if HWY_TARGET == HWY_SSE4
  return VU16{_mm_packus_epi32(even.raw, odd.raw)};
#elif HWY_TARGET == HWY_AVX2
  return VU16{_mm256_packus_epi32(even.raw, odd.raw)};
#elif HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return VU16{_mm512_packus_epi32(even.raw, odd.raw)};
#elif HWY_TARGET == HWY_NEON
  const uint16x4_t e = vqmovun_s32(even.raw);
  const uint16x4_t o = vqmovun_s32(odd.raw);
  return VU16{vzip1q_u16(vcombine_u16(e, e), vcombine_u16(o, o))};
#elif HWY_TARGET == HWY_SVE2
  return svqxtunt_s32(svqxtunb_s32(even), odd);
#elif HWY_TARGET == HWY_SVE
  const D32 d32;
  const auto limited = [&](V32 x) {
    return svreinterpret_u16_s32(
        hn::Min(hn::Max(x, hn::Zero(d32)), hn::Set(d32, 0xFFFF)));
  };
  return svtrn1_u16(limited(even), limited(odd));
#else
  const D32 d32;
  const DU32 du32;
  const auto limited = [&](V32 x) {
    return hn::BitCast(
        du32, hn::Min(hn::Max(x, hn::Zero(d32)), hn::Set(d32, 0xFFFF)));
  };
  return hn::BitCast(DU16(),
                     hn::Or(limited(even), hn::ShiftLeft<16>(limited(odd))));
#endif
}

// The high halves of the 32-bit sums of even and odd pixels, in pixel
// order: on NEON and SVE one transpose of their 16-bit lanes.
HWY_INLINE V16 joined_high_halves(V32 even, V32 odd) {
#if HWY_TARGET == HWY_NEON
  return V16{vtrn2q_s16(vreinterpretq_s16_s32(even.raw),
                        vreinterpretq_s16_s32(odd.raw))};
#elif PLANEJOIN_SVE
  return svtrn2_s16(svreinterpret_s16_s32(even), svreinterpret_s16_s32(odd));
#else
  const DU32 du32;
  return hn::BitCast(D16(), hn::Or(hn::ShiftRight<16>(hn::BitCast(du32, even)),
                                   hn::And(hn::BitCast(du32, odd),
                                           hn::Set(du32, 0xFFFF0000u))));
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace planejoin::kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif  // include guard toggled per target

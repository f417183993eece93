// Steps of the conversions into 8-bit images in 16-bit lanes, shared by
// the byte row pairs (byte_row_pairs.cpp) and the byte stages of
// interpolated chroma (chroma_stages.cpp): a row's luma widened to 16-bit
// lanes in pixel_zip order, and a pixel's component from its luma and
// offset. Compiled anew for each target of the module that includes this
// file.

#if defined(PLANEJOIN_KERNELS_BYTE_STEPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLANEJOIN_KERNELS_BYTE_STEPS_INL_H_
#undef PLANEJOIN_KERNELS_BYTE_STEPS_INL_H_
#else
#define PLANEJOIN_KERNELS_BYTE_STEPS_INL_H_
#endif

#include <hwy/highway.h>

#include "convert/conversion.hpp"
#include "lib/kernels/kernel_steps-inl.h"
#include "lib/kernels/target_specific-inl.h"

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin_kernel {
namespace HWY_NAMESPACE {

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

}  // namespace HWY_NAMESPACE
}  // namespace planejoin_kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif  // include guard toggled per target

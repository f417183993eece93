// Lane types and helpers that every part of the vector kernels shares,
// compiled anew for each target (included from inside each part's
// per-target pass, after highway.h).

#if defined(PLANEJOIN_CONVERT_KERNEL_LANES_INL_HPP) == \
    defined(HWY_TARGET_TOGGLE)
#ifdef PLANEJOIN_CONVERT_KERNEL_LANES_INL_HPP
#undef PLANEJOIN_CONVERT_KERNEL_LANES_INL_HPP
#else
#define PLANEJOIN_CONVERT_KERNEL_LANES_INL_HPP
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <hwy/highway.h>

#include "convert/kernel_targets.hpp"
#include "convert/row_pair.hpp"

#if PLANEJOIN_VECTOR_TARGET
HWY_BEFORE_NAMESPACE();
namespace planejoin_kernel {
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
}  // namespace planejoin_kernel
HWY_AFTER_NAMESPACE();
#endif  // a vector target

#endif  // the per-target guard
